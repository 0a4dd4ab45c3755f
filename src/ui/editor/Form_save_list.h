#pragma once
// TFormSaveList: "Save modified files ?" -- the names of the modified scripts, each with a tick;
// Yes saves the ticked ones, No closes without saving, Abort keeps everything open.
//
// Threads: GUI thread only.

#include <QDialog>
#include <QList>
#include <QStringList>

class QListWidget;

class TFormSaveList : public QDialog {
  Q_OBJECT
public:
  explicit TFormSaveList(QWidget *parent = nullptr);
  // Shows the names ticked as in checked; on Yes the ticks are written back. Returns IdYes, IdNo
  // or IdAbort.
  int Execute(const QStringList &names, QList<bool> &checked);

  QListWidget *CheckListBoxFiles = nullptr;
  void SelectAll(bool on);

private:
  int Result = 0;
};
