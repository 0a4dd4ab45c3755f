#pragma once
// TFormAutocompletion: the completion popup of the script editors and the owner of the completion
// server's client. One form serves every editor (TFrameEditPy::SetCompletion): it is created once
// at program start, hidden, and shown by the editor that asks, under its caret. The list shows
// either the server's proposals or one status line ("Please wait ...", "Code completion is
// unavailable"); a status line is no proposal: it cannot be selected and gives no completion word.
//
// Threads and locks: GUI thread only.

#include "editor/Dx_completion_client.h"
#include "editor/Frame_edit_py.h"

#include <QListWidget>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <memory>
#include <string>

class TFormAutocompletion : public QWidget, public TEditCompletion {
  Q_OBJECT
public:
  // The least height of a row; a row is as high as the list's font needs (descenders included).
  static constexpr int ItemHeight = 14;
  int RowHeight() const;
  static constexpr int BorderWidth = 4;
  static constexpr int VisibleItems = 10;
  // The list's width is made for a word of 40 characters and its kind.
  static constexpr const char *SampleText = "0123456789012345678901234567890123456789   function";

  explicit TFormAutocompletion(DxCompletionServerCommand command = DxCompletionClient::DefaultCommand(),
                               std::shared_ptr<DxClock> clock = DxRealClock(), QWidget *parent = nullptr);
  ~TFormAutocompletion() override;

  DxCompletionClient &Client() { return *CompletionClient; }

  // A new request (UTF-8 texts): the list shows "Please wait ..." until the answer replaces it.
  void SendRequest(const std::string &source, int line, int column, const std::string &path);
  // Empties the list (the popup shows nothing until the next request).
  void Clear();
  // Sets the list's width back to the sample text's (the answers only widen it).
  void ResetWidth();

  // Keys of the editor while the popup shows. Each keeps the selection within the proposals.
  void SelectPrevious();
  void SelectNext();
  void PageUp();
  void PageDown();
  void SelectFirst();
  void SelectLast();
  // Whole items the list shows at once.
  int PageItems() const;

  // The selected proposal up to its first blank (the whole item without a blank, or when the blank
  // comes first); empty without a selected proposal.
  QString CompletionWord() const;
  bool ShowsProposals() const { return HasProposals; }

  // What the editors ask of the popup.
  bool PopupVisible() const override { return isVisible(); }
  // Below the caret line, two pixels apart; to the left of the caret where the work area ends on
  // the right, above the line where it ends below. With several monitors the work area is the one
  // of the monitor whose horizontal span holds the caret.
  void PlacePopup(const QRect &caretLine) override;
  void ShowWaiting() override;
  void ShowPopup() override { show(); }
  void HidePopup() override;
  void SendRequest(TFrameEditPy &editor, const QString &textToCaret, int line, int column,
                   const QString &fileName) override;
  void Navigate(int key) override;
  QString ChosenWord() const override { return CompletionWord(); }

  QListWidget *ListBoxCompletions = nullptr;

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;
  void changeEvent(QEvent *event) override;

private:
  int RowPixels = ItemHeight;
  void ShowStatus(const QString &text);
  void OnProposals(const QStringList &items);
  void Select(int row);
  void GrowTo(int listWidth);

  DxCompletionClient *CompletionClient = nullptr;
  QPointer<TFrameEditPy> Asking; // the editor of the last request: a double click inserts there
  bool HasProposals = false;
  bool WaitingForAnswer = false;
};
