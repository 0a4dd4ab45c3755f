#pragma once
// TDlgEditSearchReplace: the one search and replace dialog all script editors share. It keeps the
// texts, the mode and the options in State (read and written by the editor's search engine) and a
// history of search and replace texts, newest first; options and histories persist in section
// "TDlgEditSearchReplace" of the settings. It searches nothing itself.
//
// Threads: GUI thread only.

#include "edit/Edit_search.h"

#include <QDialog>

class DAppPar;
class QCheckBox;
class QComboBox;
class QPushButton;
class QRadioButton;

class TDlgEditSearchReplace : public QDialog {
  Q_OBJECT
public:
  explicit TDlgEditSearchReplace(QWidget *parent = nullptr);

  DSearchDialogState State;

  // Shows the dialog modally on State; true when "Search" was pressed. The typed texts are kept
  // in State also when it was cancelled.
  bool Execute();

  // The steps of a showing, apart for tests: FormShow fills the boxes from State, OKBtnClick files
  // the texts into the histories, FormClose takes the texts and options back into State.
  void FormShow();
  void OKBtnClick();
  void FormClose();

  void StoreSettings(DAppPar &par) const;
  void RestoreSettings(const DAppPar &par);

  QComboBox *ComboBoxTextSearch = nullptr;
  QComboBox *ComboBoxTextReplace = nullptr;
  QCheckBox *CheckBoxReplace = nullptr;
  QRadioButton *RadioButtonTypeLiteralSearch = nullptr;
  QRadioButton *RadioButtonTypeWordSearch = nullptr;
  QRadioButton *RadioButtonTypeRegExpSearch = nullptr;
  QCheckBox *CheckBoxOptCaseSensitive = nullptr;
  QCheckBox *CheckBoxOptWrapSearch = nullptr;
  QCheckBox *CheckBoxOptBackwardSearch = nullptr;
  QCheckBox *CheckBoxReplaceAll = nullptr;
  QCheckBox *CheckBoxConfirmation = nullptr;
  QPushButton *OKBtn = nullptr;
  QPushButton *CancelBtn = nullptr;

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  void UpdateEnabling();
  static void FileIntoHistory(QComboBox *box);
};
