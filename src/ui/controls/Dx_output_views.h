#pragma once
// The output views: widgets that take text with PutString/printf and follow the line-feed,
// backspace, carriage-return and line-limit rules of DxOutputText (script/Dx_output_text.h). Each
// is a thin widget around one DxOutputText.
//
// Threads: GUI thread only (other threads reach a view through the window that owns it).

#include "base/App_debug.h"
#include "script/Dx_output_text.h"

#include <QListWidget>
#include <QPlainTextEdit>
#include <QTextEdit>

#include <string>

// Bytes as the output views read them: UTF-8, with invalid bytes shown as replacement characters.
std::u32string DxOutputChars(const char *text, size_t length);

// Format printf-style into a string (any length).
std::string DxFormat(const char *format, va_list args);

class TDxListBox : public QListWidget {
public:
  explicit TDxListBox(QWidget *parent = nullptr);
  void PutString(const char *text);
  void PutString(const std::string &text);
  int printf(const char *format, ...) VEXO_PRINTF_FORMAT(2, 3);

  bool SelectLast = true;  // select the last item after output
  bool DebugCopy = false;  // copy all output text to the debug output
  bool WidenScroll = true; // widen the horizontal scroll range to fit long lines

private:
  void Put(const char *text, size_t length);
  void Widen(const QString &line);
  DxOutputText Core{DxOutputKind::ListBox};
  int ScrollWidth = 0;
};

class TDxMemo : public QPlainTextEdit {
public:
  explicit TDxMemo(QWidget *parent = nullptr);
  void PutString(const char *text);
  void PutString(const std::string &text);
  int printf(const char *format, ...) VEXO_PRINTF_FORMAT(2, 3);

private:
  DxOutputText Core{DxOutputKind::Memo};
};

class TDxRichEdit : public QTextEdit {
public:
  explicit TDxRichEdit(QWidget *parent = nullptr);
  void PutString(const char *text);
  void PutString(const std::string &text);
  int printf(const char *format, ...) VEXO_PRINTF_FORMAT(2, 3);

private:
  DxOutputText Core{DxOutputKind::RichEdit};
};

class TDxSynEdit : public QPlainTextEdit {
public:
  explicit TDxSynEdit(QWidget *parent = nullptr);
  void PutString(const char *text);
  void PutString(const std::string &text);
  int printf(const char *format, ...) VEXO_PRINTF_FORMAT(2, 3);
  int WriteColumn() const { return Core.Column(); }
  // Empties the view and starts again at column 0.
  void ClearAll();

private:
  DxOutputText Core{DxOutputKind::SynEdit};
};

// Applies Core's rules for Text to the last line of a plain or rich text document, in one edit
// block (one batched update), and returns the debugger text. The caret ends on the last line at
// Column (clamped to the line). The line limit is MaxLines when above 0, else the document's
// maximum block count (which keeps it); when the new lines alone fill it, only they are laid out.
std::u32string DxPutToDocument(QTextDocument &document, QTextCursor *caret, DxOutputText &core,
                               std::u32string_view text, int maxLines = 0);
