#pragma once
// The three dialogs that create and edit the monitor's data: "CAN Object" (TFormEditObj),
// "RX-Variable" (TFormEditVarRx) and "SDO-Variable" (TFormEditVarSdo), titled "New ..." or "Edit ...". Each
// edits a private working copy: the monitor fills it (reset for New, copied for Edit and Copy), runs the
// dialog and takes the copy over on OK. Numeric entries are validating edits; OK stays refused while one of
// them holds an error, which is reported by its message.
//
// Threads: GUI thread only.

#include "can/Can_obj.h"
#include "controls/Dx_edit.h"

#include <QDialog>

#include <array>
#include <vector>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QSpinBox;
class TSignalBitsView;

class TFormEditObj : public QDialog {
  Q_OBJECT

public:
  explicit TFormEditObj(QWidget *parent = nullptr);

  // New: a reset object named "no name" in the user's language, with Dlen 8, both "SDO" and "PDO"
  // allowed; the title says "New".
  void ResetForNew();
  // Edit and Copy: a copy of the object; "SDO" can no longer change, "PDO" only for non-SDO objects.
  // creating (Copy): the title says "New", otherwise "Edit".
  void FillFrom(const DCanObj &object, bool creating = false);
  // Derives the COB-IDs of a CANopen object, then shows the working copy in the controls.
  void ShowObject();
  // The user's OK: refused (false) while an entry holds an error; otherwise the entries are written
  // into the working copy and the dialog closes with OK.
  bool TryAccept();
  void accept() override { TryAccept(); }

  DCanObj Obj; // the working copy

  QLineEdit *EdName = nullptr;
  QLabel *LblCobId = nullptr, *LblMin = nullptr, *LblMax = nullptr, *LblMask = nullptr, *LblNodeId = nullptr;
  TDxEdit *EdCobId = nullptr, *EdCobIdMax = nullptr, *EdCobIdMask = nullptr;
  TDxEdit *EdNodeId = nullptr, *EdNodeIdMax = nullptr, *EdSdoNr = nullptr;
  QCheckBox *ChkTx = nullptr, *ChkRange = nullptr, *ChkExclusive = nullptr, *ChkMask = nullptr;
  QCheckBox *ChkSdo = nullptr, *ChkPdo = nullptr;
  QLabel *LblPdoType = nullptr, *LblDlen = nullptr;
  QComboBox *CbxPdoType = nullptr, *CbxDlen = nullptr;
  std::array<TDxEdit *, 8> EdB{};

  // Recomputes visibility and enabled states from the working copy and the check boxes.
  void UpdateDependencies();

private:
  void DeriveFromEntries();
  bool SdoAllowed = true;
  bool PdoAllowed = true;
  bool Filling = false;
};

class TFormEditVarRx : public QDialog {
  Q_OBJECT

public:
  explicit TFormEditVarRx(QWidget *parent = nullptr);

  // As the object dialog's: New names the variable "no name"; creating titles the dialog "New".
  void ResetForNew();
  void FillFrom(const DCanVar &variable, bool creating = false);
  // The data length of the object the variable belongs to: OK refuses a mapping beyond it.
  void SetObjectLength(int length) { ObjectLength = length; }
  bool TryAccept();
  void accept() override { TryAccept(); }

  // The byte numbers a list offers now.
  static QList<int> Offered(const QComboBox *list);

  DCanVar Var;

  QLineEdit *EdName = nullptr;
  QComboBox *CbxType = nullptr, *CbxMsb = nullptr, *CbxLsb = nullptr;
  QComboBox *CbxFormat = nullptr, *CbxPrecision = nullptr;
  QCheckBox *ChkFilter = nullptr, *ChkProhibitive = nullptr;
  TDxEdit *EdMin = nullptr, *EdMax = nullptr, *EdA = nullptr, *EdB = nullptr;
  // Bit-level mapping (a checkable group: checked, it replaces the byte mapping), multiplexing,
  // unit and value table.
  QGroupBox *GrpBits = nullptr;
  QSpinBox *SpinStartBit = nullptr, *SpinLength = nullptr;
  QComboBox *CbxByteOrder = nullptr, *CbxValueType = nullptr, *CbxMux = nullptr;
  QLineEdit *EdMuxValue = nullptr, *EdUnit = nullptr;
  QPlainTextEdit *EdValueTable = nullptr;
  TSignalBitsView *BitsView = nullptr;

  // The value table's text, one "raw text" a line; false with the 1-based number of the first
  // line whose raw value is no integer.
  static bool ParseValueTable(const QString &text, std::vector<DxValueText> &table, int &badLine);
  static QString ValueTableText(const std::vector<DxValueText> &table);

private:
  void ShowVariable();
  void BitsChanged();
  void TypeChosen(int type);
  void MsbChosen();
  void LsbChosen();
  void FillList(QComboBox *list, const QList<int> &entries, int selected);
  void TakeMapping();
  void UpdateFilterStates();
  int Size() const;
  bool Filling = false;
  int ObjectLength = 8;
};

class TFormEditVarSdo : public QDialog {
  Q_OBJECT

public:
  explicit TFormEditVarSdo(QWidget *parent = nullptr);

  void ResetForNew();
  void FillFrom(const DCanVar &variable, bool creating = false);
  bool TryAccept();
  void accept() override { TryAccept(); }

  DCanVar Var;

  QLineEdit *EdName = nullptr;
  QComboBox *CbxType = nullptr;
  TDxEdit *EdIndex = nullptr, *EdSubIndex = nullptr, *EdValue = nullptr;

private:
  void ShowVariable();
  bool Filling = false;
};
