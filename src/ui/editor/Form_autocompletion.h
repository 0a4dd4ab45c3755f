#pragma once
// TFormAutocompletion: the completion popup of the script editors and the owner of the completion
// server's client. One form serves every editor: it is created once at program start, hidden, and
// shown by the editor that asks (DxEditorCompletion) under its caret. The list shows either the
// server's proposals or one status line ("Please wait ...", "Code completion is unavailable");
// a status line is no proposal: it cannot be selected and gives no completion word.
//
// Threads and locks: GUI thread only.

#include "editor/Dx_completion_client.h"

#include <QListWidget>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <memory>
#include <string>

class TFormAutocompletion : public QWidget {
  Q_OBJECT
public:
  static constexpr int ItemHeight = 14;
  static constexpr int BorderWidth = 4;
  static constexpr int VisibleItems = 10;
  // The list's width is made for a word of 40 characters and its kind.
  static constexpr const char *SampleText = "0123456789012345678901234567890123456789   function";

  explicit TFormAutocompletion(DxCompletionServerCommand command = DxCompletionClient::DefaultCommand(),
                               std::shared_ptr<DxClock> clock = DxRealClock(), QWidget *parent = nullptr);
  ~TFormAutocompletion() override;

  DxCompletionClient &Client() { return *CompletionClient; }

  // A new request: the list shows "Please wait ..." until the answer replaces it.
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

  // The editor the popup currently serves (several editors share it).
  void SetOwner(QObject *owner) { Owner = owner; }
  bool OwnedBy(const QObject *editor) const { return Owner == editor; }

  QListWidget *ListBoxCompletions = nullptr;

signals:
  // A proposal was double-clicked: the editor inserts it.
  void ProposalChosen();

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;
  void changeEvent(QEvent *event) override;

private:
  void ShowStatus(const QString &text);
  void OnProposals(const QStringList &items);
  void Select(int row);
  void GrowTo(int listWidth);

  DxCompletionClient *CompletionClient = nullptr;
  QPointer<QObject> Owner;
  bool HasProposals = false;
  bool WaitingForAnswer = false;
};
