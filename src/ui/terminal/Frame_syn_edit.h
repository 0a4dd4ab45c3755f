#pragma once
// TFrameSynEdit: the terminal's text area, a frame around a read-only plain-text view with the
// Python highlighting colours, and the terminal's append rules (DxOutputText, Terminal kind).
//
// Received text is batched: AppendText only queues it, and the view takes everything queued in
// one edit on the next turn of the event loop, so a port that delivers faster than the view can
// draw costs one redraw per turn rather than one per chunk. The view keeps at most MaxLines lines
// (older ones are dropped from the top), so memory stays bounded however long it runs.
//
// Threads: GUI thread only.

#include "script/Dx_output_text.h"

#include <QDateTime>
#include <QPlainTextEdit>
#include <QSyntaxHighlighter>
#include <QTextBlockUserData>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <string>
#include <vector>

// Python colours: comments green, keywords RGB(192,80,0), other names teal, strings purple,
// doc strings maroon, symbols grey; what the user sent (local echo, marked per character in the
// line's TDxEchoMarks) in the echo colour over all of them.
// The columns of a line the user sent (local echo). The line's own data, so it goes with the line
// when older lines are dropped.
class TDxEchoMarks : public QTextBlockUserData {
public:
  std::vector<bool> Columns;
};

class TDxPythonHighlighter : public QSyntaxHighlighter {
public:
  explicit TDxPythonHighlighter(QTextDocument *document);

protected:
  void highlightBlock(const QString &text) override;

private:
  void HighlightPython(const QString &text);
};

// The text control: read-only for the user, each typed character goes to OnKey.
class TDxTermEdit : public QPlainTextEdit {
public:
  explicit TDxTermEdit(QWidget *parent = nullptr);
  std::function<void(char)> OnKey;

protected:
  void keyPressEvent(QKeyEvent *event) override;
};

class TFrameSynEdit : public QWidget {
public:
  static constexpr int MaxLines = 10000;

  explicit TFrameSynEdit(QWidget *parent = nullptr);

  TDxTermEdit *Edit = nullptr;
  TDxPythonHighlighter *SynPythonSyn1 = nullptr;
  QString FileName;
  QDateTime FileTime;

  // A received chunk; it ends at its first NUL. Bytes are shown one character each (Latin-1), so a
  // chunk boundary never splits a character.
  void AppendText(const char *text, size_t length);
  // Takes the queued text into the view now (the event loop does it otherwise).
  void Flush();
  // What the user sent, shown with the terminal rules like received text but in EchoColour
  // (received text queued before it is shown first).
  void AppendEcho(const char *text, size_t length);
  static QColor EchoColour() { return QColor(255, 215, 96); }
  // Whether the character at column of line (block number) was the user's (AppendEcho).
  bool IsEcho(int line, int column) const;
  // Deletes all text (queued text too) and marks the view unmodified.
  void Clear();
  // The caret column of the terminal rules (after Flush).
  int Column() const { return Core.Column(); }

private:
  void Put(const std::u32string &text, bool echo);
  DxOutputText Core{DxOutputKind::Terminal};
  std::u32string Pending;
  QTimer FlushTimer;
};
