#pragma once
// "Import DBC file": the messages of a database to pick (all by default), whether they replace the
// monitor's list or join it, and the syntax errors of a partly readable file, which the user imports
// anyway or not. The summary texts of an import and an export.
//
// Threads: GUI thread only.

#include "can/Dbc_import.h"

#include <QDialog>

class QLabel;
class QListWidget;
class QPlainTextEdit;
class QRadioButton;

class TFormDbcImport : public QDialog {
  Q_OBJECT

public:
  // replaceByDefault: the list is empty, so replacing loses nothing.
  TFormDbcImport(const DDbcDatabase &db, const QString &path, bool replaceByDefault,
                 QWidget *parent = nullptr);

  // picked[i] for db.Messages[i].
  std::vector<bool> Picked() const;
  bool Replace() const;
  void SetAllPicked(bool picked);

  QListWidget *ListMessages = nullptr;
  QRadioButton *RbReplace = nullptr, *RbAdd = nullptr;
  QPlainTextEdit *EdErrors = nullptr; // shown when the file has syntax errors

private:
  QLabel *LblCount = nullptr;
  void UpdateCount();
};

// The text of the box after an import ("Imported ... Skipped ... Left out or changed: ...").
QString DbcImportSummaryText(const DDbcImportSummary &summary, int syntaxErrors);
QString DbcExportSummaryText(const DDbcExportSummary &summary);
