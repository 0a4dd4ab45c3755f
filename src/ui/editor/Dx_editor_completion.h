#pragma once
// DxEditorCompletion: the completion keys and popup handling of a Python source editor (a
// QsciScintilla). It asks on Ctrl+Space and again whenever the caret line's text changes while the
// popup shows, places the shared popup under the caret, hands the navigation keys to its list and
// inserts the chosen word in place of the word around the caret. Hidden by Escape, Left, Right, a
// click, a move to another line, an insertion, the editor losing the focus and the modifier
// combinations of Page Up, Page Down, Home and End.
//
// By default it watches the editor's keys, clicks and updates itself (an event filter and
// SCN_UPDATEUI); an editor frame with its own key handler passes watchKeys = false and calls
// KeyDown first from that handler.
//
// Threads and locks: GUI thread only.

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class QKeyEvent;
class QsciScintilla;
class TFormAutocompletion;

class DxEditorCompletion : public QObject {
  Q_OBJECT
public:
  // fileName gives the path of the script shown (empty for a new one).
  DxEditorCompletion(QsciScintilla *edit, TFormAutocompletion *popup, std::function<QString()> fileName = {},
                     bool watchKeys = true);
  ~DxEditorCompletion() override;

  // The editor's key down: true when the key was consumed (the control must not act on it).
  bool KeyDown(const QKeyEvent *event);
  // After the control updated its display (SCN_UPDATEUI).
  void UpdateUI();

  void ShowCompletions();
  void RequestCompletions(bool reposition);
  void HideCompletions();
  void InsertCompletion();
  // The popup shows, for this editor.
  bool IsShown() const;

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  void PlacePopup();

  QsciScintilla *Edit;
  QPointer<TFormAutocompletion> Popup;
  std::function<QString()> FileName;
  bool WatchKeys;
  long CompletionPos = -1;
  QString CompletionLine;
};
