#pragma once
// TFrameEditPy: the Python source editor of one script tab. It configures a Scintilla control
// (QScintilla, driven with SCI_ messages) for Python: lexer and colours, folding, brace matching,
// auto-indent, multiple selection, the highlight of the selected word's other occurrences, the
// error-line mark and the editor's key bindings. It loads and saves the script file (UTF-8 on
// disk, written atomically) and runs the search and replace engine (app/Edit_search.h) on its
// text with the shared dialog.
//
// Files in another encoding: a file that is not valid UTF-8 is read as Latin-1, so every byte
// becomes one character and nothing is lost; it is written back as UTF-8 (LoadedAsLatin1 tells).
//
// Code completion: the editors of a window share one popup through TEditCompletion, handed to each
// (SetCompletion); the
// completion keys (Ctrl+Space, Enter and the navigation keys while the popup shows) call it.
//
// Threads: GUI thread only.

#include "edit/Edit_search.h"

#include <Qsci/qsciscintilla.h>

#include <QDateTime>
#include <QString>
#include <QWidget>

#include <functional>

class TDlgEditSearchReplace;
class TFrameEditPy;

// The completion popup, one for all editors. Every call on the GUI thread.
class TEditCompletion {
public:
  virtual ~TEditCompletion() = default;
  virtual bool PopupVisible() const = 0;
  // Places the popup for a caret whose line occupies caretLine (global coordinates): below it, or
  // beside/above it where the screen ends.
  virtual void PlacePopup(const QRect &caretLine) = 0;
  // Clears the list and shows "Please wait ..." with nothing selected.
  virtual void ShowWaiting() = 0;
  virtual void ShowPopup() = 0;
  // Clears the list and hides the popup.
  virtual void HidePopup() = 0;
  // Sends the request: the text before the caret, the zero-based caret line and column, the file.
  virtual void SendRequest(TFrameEditPy &editor, const QString &textToCaret, int line, int column,
                           const QString &fileName) = 0;
  // Popup navigation: Qt::Key_Up, Key_Down, Key_PageUp, Key_PageDown, Key_Home, Key_End.
  virtual void Navigate(int key) = 0;
  // The completion word chosen in the list (empty: none).
  virtual QString ChosenWord() const = 0;
};

// The Scintilla control with the editor's key hooks in front of its own handling.
class TDScintilla : public QsciScintilla {
  Q_OBJECT
public:
  explicit TDScintilla(QWidget *parent = nullptr);
  // Returns true when the key was consumed (the control does not see it).
  std::function<bool(QKeyEvent *)> OnKeyDown;
  std::function<void()> OnClick;

protected:
  bool event(QEvent *e) override;
  void keyPressEvent(QKeyEvent *e) override;
  void mousePressEvent(QMouseEvent *e) override;
  void mouseDoubleClickEvent(QMouseEvent *e) override;
};

class TFrameEditPy : public QWidget {
  Q_OBJECT
public:
  explicit TFrameEditPy(QWidget *parent = nullptr);

  TDScintilla *Edit = nullptr;
  QString FileName;
  QDateTime FileTime; // last-write time at the last load or save; invalid before
  bool LoadedAsLatin1 = false;
  bool WordMode = false;
  // The shared search dialog (none: the dialog functions do nothing, find next and quick search
  // still work with the texts of SearchState).
  TDlgEditSearchReplace *SearchDialog = nullptr;

  static constexpr int OccurrenceIndicator = 1;
  static constexpr int ErrorIndicator = 2;

  void SetupEditor();
  // Load and save report failures with a reason and change nothing then: a failed load leaves the
  // editor as it was, a failed save keeps the text, its modified state and the file on disk.
  bool LoadFromFile(const QString &path, QString *reason = nullptr);
  bool SaveToFile(const QString &path, QString *reason = nullptr);
  void MarkLine(int line, bool on);
  bool ErrorLineMarked() const { return ErrorMarked; }
  void SearchReplace(bool replace, bool again, bool backward, bool quick);
  void HighlightOccurrences(bool enabled);
  void ShowRange(int start, int end);
  void TrimTrailingBlanks();

  void ShowCompletions();
  void RequestCompletions(bool reposition);
  void HideCompletions();
  void InsertCompletion();
  // The completion popup this editor asks (nullptr: none); it outlives the editor or is unset first.
  void SetCompletion(TEditCompletion *completion);
  TEditCompletion *Completion() const { return CompletionPopup; }

  // What the tabs ask of the editor.
  bool Modified() const;
  bool CanUndo() const;
  bool CanRedo() const;
  void Undo();
  void Redo();
  QString Text() const;
  QByteArray Bytes() const;
  void SetText(const QString &text);
  int CaretLine() const;
  int CaretColumn() const;
  int CaretPos() const;
  void GotoLine(int line);
  void GotoPos(int pos);
  void ClearText();
  void EmptyUndoBuffer();
  void FocusEditor();
  // Occurrences of the search dialog's state used when no dialog is attached.
  DSearchDialogState SearchState;

  // Sends a message to the control.
  long Sci(unsigned int msg, unsigned long wParam = 0, long lParam = 0) const;

private:
  TEditCompletion *CompletionPopup = nullptr;
  bool EditKeyDown(QKeyEvent *e);
  void EditCharAdded(int ch);
  void EditUpdateUI();
  void EditClick();
  QByteArray TrimmedBytes() const;
  DSearchDialogState &DialogState();

  int LastSelStart = -1;
  int LastSelEnd = -1;
  int LastCaretPos = -1;
  bool OccurrencesShown = false;
  bool ErrorMarked = false;
  int CompletionPos = -1;
  QString CompletionLine;
};
