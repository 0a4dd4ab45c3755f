/*
 * Builds the "save modified files" dialog and runs it through Execute, which fills a checkable
 * list from the given names and ticks, waits in exec(), and writes the ticks back only for Yes.
 * The Yes and No buttons record their answer in Result before accepting, so accept() alone cannot
 * tell them apart. Abort, closing the window or Escape reject the dialog and end as IdAbort.
 */
#include "editor/Form_save_list.h"

#include "controls/App_gui_util.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

TFormSaveList::TFormSaveList(QWidget *parent) : QDialog(parent) {
  setObjectName(QStringLiteral("FormSaveList"));
  setWindowTitle(tr("Vexo - Save modified files ?"));
  PrepareForm(this);
  auto *icon = new QLabel(this);
  icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxQuestion).pixmap(32, 32));
  auto *text = new QLabel(tr("Save the changed Script-File(s) ?"), this);
  auto *head = new QHBoxLayout;
  head->addWidget(icon);
  head->addWidget(text, 1);
  CheckListBoxFiles = new QListWidget(this);
  CheckListBoxFiles->setObjectName(QStringLiteral("CheckListBoxFiles"));
  CheckListBoxFiles->setTextElideMode(Qt::ElideMiddle);
  CheckListBoxFiles->setContextMenuPolicy(Qt::CustomContextMenu);
  // The right-click menu ticks or unticks every row at once through SelectAll.
  connect(CheckListBoxFiles, &QListWidget::customContextMenuRequested, this, [this](const QPoint &pos) {
    QMenu menu(this);
    menu.addAction(tr("&Deselect all"), this, [this] { SelectAll(false); });
    menu.addAction(tr("&Select all"), this, [this] { SelectAll(true); });
    menu.exec(CheckListBoxFiles->viewport()->mapToGlobal(pos));
  });
  auto *buttons = new QDialogButtonBox(this);
  QPushButton *yes = buttons->addButton(tr("Yes"), QDialogButtonBox::YesRole);
  QPushButton *no = buttons->addButton(tr("No"), QDialogButtonBox::NoRole);
  QPushButton *abort = buttons->addButton(tr("Abort"), QDialogButtonBox::RejectRole);
  // Yes is the default button, so Enter in the list answers Yes.
  yes->setDefault(true);
  connect(yes, &QPushButton::clicked, this, [this] {
    Result = IdYes;
    accept();
  });
  connect(no, &QPushButton::clicked, this, [this] {
    Result = IdNo;
    accept();
  });
  connect(abort, &QPushButton::clicked, this, &QDialog::reject);
  auto *layout = new QVBoxLayout(this);
  layout->addLayout(head);
  layout->addWidget(CheckListBoxFiles, 1);
  layout->addWidget(buttons);
  resize(420, 260);
}

void TFormSaveList::SelectAll(bool on) {
  for (int i = 0; i < CheckListBoxFiles->count(); ++i)
    CheckListBoxFiles->item(i)->setCheckState(on ? Qt::Checked : Qt::Unchecked);
}

int TFormSaveList::Execute(const QStringList &names, QList<bool> &checked) {
  CheckListBoxFiles->clear();
  for (int i = 0; i < names.size(); ++i) {
    auto *item = new QListWidgetItem(names[i], CheckListBoxFiles);
    item->setToolTip(names[i]);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    // A missing tick (checked shorter than names) starts unticked.
    item->setCheckState(i < checked.size() && checked[i] ? Qt::Checked : Qt::Unchecked);
  }
  // Reset on every run so a leftover answer from an earlier run cannot leak through a rejected
  // dialog.
  Result = IdAbort;
  if (exec() != QDialog::Accepted) return IdAbort;
  // Only the first min(names, checked) rows are written back; No leaves checked as the caller
  // passed it.
  if (Result == IdYes)
    for (int i = 0; i < names.size() && i < checked.size(); ++i)
      checked[i] = CheckListBoxFiles->item(i)->checkState() == Qt::Checked;
  // The rows are dropped after each run, so the next Execute starts from an empty list.
  CheckListBoxFiles->clear();
  return Result;
}
