/*
 * Builds the three edit dialogs for CAN objects, RX variables and SDO variables and moves data
 * between each dialog's working copy (Obj or Var) and its controls. ResetForNew or FillFrom sets
 * the copy, then ShowObject or ShowVariable writes it into the controls with Filling set, so the
 * change handlers ignore those writes. Check boxes and combo boxes write into the copy at once and
 * refresh visibility. Typed entries reach the copy only in TryAccept, which runs behind OK after
 * FindEditError and the form's own checks have passed. The RX dialog maps a value either by whole
 * bytes through the MSB/LSB lists or by bits through a checkable group, and BitsChanged switches
 * between the two.
 */
#include "canmon/Form_edit_dialogs.h"

#include "base/App_util.h"
#include "canmon/Signal_bits_view.h"
#include "controls/App_gui_util.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSpinBox>

#include <algorithm>
#include <cmath>

namespace {

// Upper bound shared by the three COB-ID edits, the same value their tooltips show in hex.
constexpr double CobIdLimit = 0x2FFFFFFF;

// Q and S convert between the data model's std::string and the QString the controls use.
QString Q(const std::string &text) {
  return QString::fromStdString(text);
}

std::string S(const QString &text) {
  return text.toStdString();
}

// An edit limited to [minimum, maximum], with the hint as its tooltip.
TDxEdit *IntEdit(QWidget *parent, double minimum, double maximum, const QString &hint) {
  auto *edit = new TDxEdit(parent);
  edit->setToolTip(hint);
  edit->SetValueType(50);
  edit->SetValueRange(minimum, maximum);
  return edit;
}

TDxEdit *RealEdit(QWidget *parent) {
  auto *edit = new TDxEdit(parent);
  edit->SetValueType(65);
  return edit;
}

// OK goes through QDialog::accept, which each dialog overrides to call TryAccept, so OK validates
// before it closes. Cancel closes at once through reject.
QDialogButtonBox *OkCancel(QDialog *dialog) {
  auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
  QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
  return buttons;
}

// Adds the names of type indexes 0 to count-1, so a combo index equals the data type number that
// ShowVariable selects with setCurrentIndex.
void FillTypes(QComboBox *box, int count) {
  for (int t = 0; t < count; ++t)
    box->addItem(QString::fromLatin1(DataTypeName(t)));
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Edit CAN Object

TFormEditObj::TFormEditObj(QWidget *parent) : QDialog(parent) {
  setObjectName(QStringLiteral("FormEditObj"));
  setWindowTitle(tr("Edit CAN Object"));
  // A nine-column grid: labels sit in column 0, and the eight data byte edits fill columns 1 to 8,
  // which the name edit also spans.
  auto *grid = new QGridLayout(this);
  EdName = new QLineEdit(this);
  grid->addWidget(new QLabel(tr("Obj. Name"), this), 0, 0);
  grid->addWidget(EdName, 0, 1, 1, 8);

  ChkSdo = new QCheckBox(tr("SDO"), this);
  ChkSdo->setToolTip(tr("CANopen SDO-Object"));
  ChkPdo = new QCheckBox(tr("PDO"), this);
  ChkPdo->setToolTip(tr("CANopen PDO- or Service-Object"));
  LblPdoType = new QLabel(tr("PDO Type"), this);
  CbxPdoType = new QComboBox(this);
  // One entry per PDO type index, so the handler stores the combo index directly as Obj.PdoType.
  for (int t = 0; t < PdoTypeCount; ++t)
    CbxPdoType->addItem(QString::fromLatin1(PdoTypeName(t)));
  grid->addWidget(ChkSdo, 1, 1);
  grid->addWidget(ChkPdo, 1, 2);
  grid->addWidget(LblPdoType, 1, 3, 1, 2, Qt::AlignRight);
  grid->addWidget(CbxPdoType, 1, 5, 1, 4);

  LblCobId = new QLabel(tr("COB-ID"), this);
  LblNodeId = new QLabel(tr("Node-ID"), this);
  LblMin = new QLabel(tr("min."), this);
  LblMax = new QLabel(tr("max"), this);
  LblMask = new QLabel(tr("COB-ID bit mask"), this);
  EdCobId = IntEdit(this, 0, CobIdLimit, tr("Cob-ID [0..2FFFFFFFh]"));
  EdCobIdMax = IntEdit(this, 0, CobIdLimit, tr("max. Cob-ID [0..2FFFFFFFh]"));
  EdCobIdMask = IntEdit(this, 0, CobIdLimit, tr("Mask [0..2FFFFFFFh]"));
  EdNodeId = IntEdit(this, 1, 127, tr("Node-ID [1..127]"));
  EdNodeIdMax = IntEdit(this, 1, 127, tr("max. Node-ID [1..127]"));
  // This edit is never shown, yet ShowObject fills it and TryAccept reads it back, so SdoNr and
  // SdoNrStr go through the dialog as loaded.
  EdSdoNr = IntEdit(this, 0, 127, QString());
  EdSdoNr->hide();
  grid->addWidget(LblCobId, 2, 0);
  grid->addWidget(LblNodeId, 3, 0);
  grid->addWidget(LblMin, 2, 1, 2, 1);
  grid->addWidget(EdCobId, 2, 2, 1, 3);
  grid->addWidget(EdNodeId, 3, 2, 1, 3);
  grid->addWidget(LblMax, 2, 5, 2, 1, Qt::AlignRight);
  grid->addWidget(EdCobIdMax, 2, 6, 1, 3);
  grid->addWidget(EdNodeIdMax, 3, 6, 1, 3);
  grid->addWidget(LblMask, 4, 0, 1, 2);
  grid->addWidget(EdCobIdMask, 4, 2, 1, 3);

  ChkRange = new QCheckBox(tr("Range"), this);
  ChkExclusive = new QCheckBox(tr("Exclusive"), this);
  ChkMask = new QCheckBox(tr("Bit mask"), this);
  grid->addWidget(ChkRange, 5, 1);
  grid->addWidget(ChkExclusive, 5, 2, 1, 2);
  grid->addWidget(ChkMask, 5, 4, 1, 2);

  ChkTx = new QCheckBox(tr("TX Object"), this);
  LblDlen = new QLabel(tr("Data Length"), this);
  CbxDlen = new QComboBox(this);
  // Entries 0 to 8, so the combo index is the data length itself.
  for (int n = 0; n <= 8; ++n)
    CbxDlen->addItem(QString::number(n));
  grid->addWidget(ChkTx, 6, 1);
  grid->addWidget(LblDlen, 6, 3, 1, 2, Qt::AlignRight);
  grid->addWidget(CbxDlen, 6, 5);
  // Data byte edits B0 to B7. UpdateDependencies enables them only for TX objects and only below
  // Dlen.
  for (int n = 0; n < 8; ++n) {
    grid->addWidget(new QLabel(QStringLiteral("B%1").arg(n), this), 7, 1 + n, Qt::AlignHCenter);
    EdB[static_cast<size_t>(n)] = new TDxEdit(this);
    EdB[static_cast<size_t>(n)]->SetValueType(48);
    EdB[static_cast<size_t>(n)]->setMaxLength(10);
    EdB[static_cast<size_t>(n)]->setMinimumWidth(44);
    grid->addWidget(EdB[static_cast<size_t>(n)], 8, 1 + n);
  }
  grid->addWidget(OkCancel(this), 9, 0, 1, 9);
  grid->setRowStretch(10, 1);

  // The immediate controls write into the working copy at once.
  connect(ChkTx, &QCheckBox::toggled, this, [this](bool on) {
    if (Filling) return;
    Obj.Dir = on ? DirTx : DirRx;
    UpdateDependencies();
  });
  connect(ChkSdo, &QCheckBox::toggled, this, [this](bool on) {
    if (Filling) return;
    // SDO and CANopen exclude each other: turning SDO on leaves a CANopen object unchanged, and
    // turning it off returns only an SDO object to plain.
    if (on && Obj.CobType != CobTypeCanOpen)
      Obj.CobType = CobTypeSdo;
    else if (!on && Obj.CobType == CobTypeSdo)
      Obj.CobType = CobTypePlain;
    UpdateDependencies();
  });
  connect(ChkPdo, &QCheckBox::toggled, this, [this](bool on) {
    if (Filling) return;
    // Turning PDO on makes the object CANopen and at once derives its COB-IDs from the node
    // numbers typed so far. An SDO object stays SDO.
    if (on && Obj.CobType != CobTypeSdo) {
      Obj.CobType = CobTypeCanOpen;
      DeriveFromEntries();
    } else if (!on && Obj.CobType == CobTypeCanOpen) {
      Obj.CobType = CobTypePlain;
    }
    UpdateDependencies();
  });
  connect(CbxPdoType, &QComboBox::currentIndexChanged, this, [this](int index) {
    // -1 means no selection and is ignored.
    if (Filling || index < 0) return;
    Obj.PdoType = index;
    DeriveFromEntries();
    UpdateDependencies();
  });
  connect(CbxDlen, &QComboBox::currentIndexChanged, this, [this](int index) {
    if (Filling || index < 0) return;
    Obj.Dlen = static_cast<uint16_t>(index);
    UpdateDependencies();
  });
  // These three states reach Obj only in TryAccept. Here they re-derive the COB-IDs of a CANopen
  // object and refresh visibility.
  for (QCheckBox *box : {ChkRange, ChkExclusive, ChkMask})
    connect(box, &QCheckBox::toggled, this, [this] {
      if (Filling) return;
      if (Obj.CobType == CobTypeCanOpen) DeriveFromEntries();
      UpdateDependencies();
    });
  PrepareForm(this);
}

// Only a new object may still become either SDO or PDO; FillFrom narrows both.
void TFormEditObj::ResetForNew() {
  ResetObject(Obj);
  Obj.Name = tr("no name").toStdString();
  Obj.Dlen = 8;
  SdoAllowed = true;
  PdoAllowed = true;
  setWindowTitle(tr("New CAN Object"));
  ShowObject();
}

// An existing object can no longer be turned into an SDO, and an SDO object can never be turned
// into a PDO.
void TFormEditObj::FillFrom(const DCanObj &object, bool creating) {
  CopyObject(Obj, object);
  setWindowTitle(creating ? tr("New CAN Object") : tr("Edit CAN Object"));
  SdoAllowed = false;
  PdoAllowed = object.CobType != CobTypeSdo;
  ShowObject();
}

// The node numbers as typed so far: deriving uses them when they are valid.
void TFormEditObj::DeriveFromEntries() {
  // Only an entry that passes CheckValue replaces the stored node number, so a half-typed entry
  // leaves the last valid one in place.
  if (EdNodeId->CheckValue() == NumErrorNone) Obj.NodeId = static_cast<int32_t>(EdNodeId->Value());
  if (EdNodeIdMax->CheckValue() == NumErrorNone) Obj.NodeIdMax = static_cast<int32_t>(EdNodeIdMax->Value());
  // If derivation fails, the COB-ID edits keep their current text.
  if (!DeriveCanOpenCobIds(Obj)) return;
  EdCobId->SetValue(Q(Obj.CobIdStr));
  EdCobIdMax->SetValue(Q(Obj.CobIdMaxStr));
}

void TFormEditObj::ShowObject() {
  // Deriving first makes a CANopen object's COB-ID edits show the derived values, not the stored
  // text.
  if (Obj.CobType == CobTypeCanOpen) DeriveCanOpenCobIds(Obj);
  // Set for the whole block: every setChecked and setCurrentIndex below fires a handler that must
  // not write back into Obj.
  Filling = true;
  EdName->setText(Q(Obj.Name));
  EdCobId->SetValue(Q(Obj.CobIdStr));
  EdCobIdMax->SetValue(Q(Obj.CobIdMaxStr));
  EdCobIdMask->SetValue(Q(Obj.CobIdMaskStr));
  EdNodeId->SetValue(Q(Obj.NodeIdStr));
  EdNodeIdMax->SetValue(Q(Obj.NodeIdMaxStr));
  EdSdoNr->SetValue(Q(Obj.SdoNrStr));
  ChkTx->setChecked(Obj.Dir == DirTx);
  ChkRange->setChecked(Obj.Range);
  ChkExclusive->setChecked(Obj.RangeExclusive);
  ChkMask->setChecked(Obj.RangeMask);
  ChkSdo->setChecked(Obj.CobType == CobTypeSdo);
  ChkPdo->setChecked(Obj.CobType == CobTypeCanOpen);
  // An out-of-range PdoType shows as entry 0 but stays unchanged in Obj, because the handler is
  // muted while Filling.
  CbxPdoType->setCurrentIndex(Obj.PdoType >= 0 && Obj.PdoType < PdoTypeCount ? Obj.PdoType : 0);
  // A Dlen above 8 is shown as 8; Obj.Dlen itself is not changed.
  CbxDlen->setCurrentIndex(std::min<int>(Obj.Dlen, 8));
  for (size_t n = 0; n < 8; ++n)
    EdB[n]->SetValue(Q(Obj.BufStr[n]));
  Filling = false;
  UpdateDependencies();
}

// Derives every visible and enabled state from the copy and the check boxes, so it must run after
// each change that touches them.
void TFormEditObj::UpdateDependencies() {
  const bool sdo = Obj.CobType == CobTypeSdo;
  const bool canOpen = Obj.CobType == CobTypeCanOpen;
  // TX counts only for non-SDO objects, matching ChkTx being disabled for SDO.
  const bool t = ChkTx->isChecked() && !sdo;
  const bool r = ChkRange->isChecked();
  const bool m = ChkMask->isChecked();
  // A min/max pair shows only for RX ranges without a mask. For example, Range on with TX and Mask
  // off shows min and max, while Range and Mask on replace max with the mask edit.
  const bool rangeShown = r && !t && !m;
  const bool cobShown = Obj.CobType == CobTypePlain;
  const bool nodeShown = sdo || canOpen;
  // Node entries are editable for SDO objects and for PDO types up to index 5.
  const bool nodeEnabled = sdo || Obj.PdoType <= 5;
  LblCobId->setVisible(cobShown);
  EdCobId->setVisible(cobShown);
  EdCobIdMax->setVisible(cobShown && rangeShown);
  LblNodeId->setVisible(nodeShown);
  EdNodeId->setVisible(nodeShown);
  EdNodeId->setEnabled(nodeEnabled);
  EdNodeIdMax->setVisible(nodeShown && rangeShown);
  EdNodeIdMax->setEnabled(nodeEnabled);
  LblMin->setVisible(rangeShown);
  LblMax->setVisible(rangeShown);
  LblMask->setVisible(r && !t && m);
  EdCobIdMask->setVisible((cobShown || nodeShown) && r && !t && m);
  ChkRange->setEnabled(!t);
  ChkExclusive->setEnabled(r && !t);
  ChkMask->setEnabled(r && !t);
  ChkTx->setEnabled(!sdo);
  // SDO and PDO are each disabled while the other is on, and also by the allowed flags that
  // ResetForNew and FillFrom set.
  ChkSdo->setEnabled(SdoAllowed && !canOpen);
  ChkPdo->setEnabled(!sdo && PdoAllowed);
  LblPdoType->setVisible(canOpen);
  CbxPdoType->setVisible(canOpen);
  CbxDlen->setEnabled(t);
  LblDlen->setEnabled(t);
  for (size_t n = 0; n < 8; ++n)
    EdB[n]->setEnabled(t && Obj.Dlen > n);
}

bool TFormEditObj::TryAccept() {
  // While any validating edit holds an error, nothing is written and the dialog stays open.
  if (FindEditError(this, true)) return false;
  const std::string name = S(EdName->text());
  // Only a changed name sets the flag.
  if (name != Obj.Name) Obj.Flags = CanFlagNameChanged;
  Obj.Name = name;
  // Each entry is copied as both number and text, hidden entries included, so ShowObject can later
  // show the text as it was typed.
  Obj.CobId = static_cast<uint32_t>(EdCobId->Value());
  Obj.CobIdStr = S(EdCobId->text());
  Obj.CobIdMax = static_cast<uint32_t>(EdCobIdMax->Value());
  Obj.CobIdMaxStr = S(EdCobIdMax->text());
  Obj.CobIdMask = static_cast<uint32_t>(EdCobIdMask->Value());
  Obj.CobIdMaskStr = S(EdCobIdMask->text());
  Obj.NodeId = static_cast<int32_t>(EdNodeId->Value());
  Obj.NodeIdStr = S(EdNodeId->text());
  Obj.NodeIdMax = static_cast<int32_t>(EdNodeIdMax->Value());
  Obj.NodeIdMaxStr = S(EdNodeIdMax->text());
  Obj.SdoNr = static_cast<int32_t>(EdSdoNr->Value());
  Obj.SdoNrStr = S(EdSdoNr->text());
  Obj.Range = ChkRange->isChecked();
  Obj.RangeExclusive = ChkExclusive->isChecked();
  Obj.RangeMask = ChkMask->isChecked();
  for (size_t n = 0; n < 8; ++n) {
    Obj.Buf[n] = static_cast<uint8_t>(EdB[n]->Value());
    Obj.BufStr[n] = S(EdB[n]->text());
  }
  // The derived identifiers win over the hidden COB-ID entries.
  if (Obj.CobType == CobTypeCanOpen) DeriveCanOpenCobIds(Obj);
  QDialog::accept();
  return true;
}

// ---------------------------------------------------------------------------------------------
// Edit RX-Variable

TFormEditVarRx::TFormEditVarRx(QWidget *parent) : QDialog(parent) {
  // Besides the byte mapping, the RX dialog holds a filter range, a linear scale Y = A*X + B,
  // display format, unit, bit-level signal, multiplexing and value table.
  setObjectName(QStringLiteral("FormEditVarRx"));
  setWindowTitle(tr("Edit RX-Variable"));
  auto *grid = new QGridLayout(this);
  EdName = new QLineEdit(this);
  grid->addWidget(new QLabel(tr("Var Name"), this), 0, 0);
  grid->addWidget(EdName, 0, 1, 1, 5);
  CbxType = new QComboBox(this);
  // Only the first nine data types are offered, and ShowVariable repairs any type beyond
  // CanTypeDfloat to CanTypeInt32.
  FillTypes(CbxType, 9);
  CbxMsb = new QComboBox(this);
  CbxLsb = new QComboBox(this);
  grid->addWidget(new QLabel(tr("Data type"), this), 1, 0);
  grid->addWidget(CbxType, 1, 1);
  grid->addWidget(new QLabel(tr("MSB"), this), 1, 2, Qt::AlignRight);
  grid->addWidget(CbxMsb, 1, 3);
  grid->addWidget(new QLabel(tr("LSB"), this), 1, 4, Qt::AlignRight);
  grid->addWidget(CbxLsb, 1, 5);
  ChkFilter = new QCheckBox(tr("Filter Active"), this);
  ChkProhibitive = new QCheckBox(tr("Prohibitive"), this);
  EdMin = RealEdit(this);
  EdMax = RealEdit(this);
  grid->addWidget(ChkFilter, 2, 0);
  grid->addWidget(ChkProhibitive, 2, 1);
  grid->addWidget(new QLabel(tr("min"), this), 3, 0, Qt::AlignRight);
  grid->addWidget(EdMin, 3, 1);
  grid->addWidget(new QLabel(tr("max"), this), 3, 2, Qt::AlignRight);
  grid->addWidget(EdMax, 3, 3);
  EdA = RealEdit(this);
  EdB = RealEdit(this);
  grid->addWidget(new QLabel(QStringLiteral("Y = "), this), 4, 0, Qt::AlignRight);
  grid->addWidget(EdA, 4, 1);
  grid->addWidget(new QLabel(QStringLiteral("*  X  +"), this), 4, 2, Qt::AlignHCenter);
  grid->addWidget(EdB, 4, 3);
  CbxFormat = new QComboBox(this);
  // Four formats and precisions 0 to 20, the same ranges ShowVariable clamps Format and Precision
  // to, so each combo index equals the stored value.
  for (int f = 0; f < 4; ++f)
    CbxFormat->addItem(QString::fromLatin1(FormatName(f)));
  CbxPrecision = new QComboBox(this);
  for (int p = 0; p <= 20; ++p)
    CbxPrecision->addItem(QString::number(p));
  grid->addWidget(new QLabel(tr("Representation"), this), 5, 0);
  grid->addWidget(CbxFormat, 5, 1);
  grid->addWidget(new QLabel(tr("Precision"), this), 5, 2, Qt::AlignRight);
  grid->addWidget(CbxPrecision, 5, 3);
  EdUnit = new QLineEdit(this);
  EdUnit->setObjectName(QStringLiteral("EdUnit"));
  grid->addWidget(new QLabel(tr("Unit"), this), 4, 4, Qt::AlignRight);
  grid->addWidget(EdUnit, 4, 5);

  GrpBits = new QGroupBox(tr("Signal at bit level"), this);
  GrpBits->setObjectName(QStringLiteral("GrpBits"));
  GrpBits->setCheckable(true);
  GrpBits->setToolTip(tr("Reads the value from any bits of the frame in place of whole bytes"));
  auto *bits = new QGridLayout(GrpBits);
  SpinStartBit = new QSpinBox(GrpBits);
  SpinStartBit->setObjectName(QStringLiteral("SpinStartBit"));
  // The spin boxes allow any start from 0 to 63 and length from 1 to 64. Whether the signal fits
  // the object's data length is checked only in TryAccept.
  SpinStartBit->setRange(0, 63);
  SpinStartBit->setToolTip(tr("Intel: the least significant bit; Motorola: the most significant bit "
                              "(bit 0 is bit 0 of byte 0, bit 8 bit 0 of byte 1)"));
  SpinLength = new QSpinBox(GrpBits);
  SpinLength->setObjectName(QStringLiteral("SpinLength"));
  SpinLength->setRange(1, 64);
  SpinLength->setSuffix(tr(" bits"));
  CbxByteOrder = new QComboBox(GrpBits);
  CbxByteOrder->setObjectName(QStringLiteral("CbxByteOrder"));
  // Index 1 is read as Motorola in BitsChanged and ShowVariable, so the order of these entries
  // matters.
  CbxByteOrder->addItems({tr("Intel (little-endian)"), tr("Motorola (big-endian)")});
  CbxValueType = new QComboBox(GrpBits);
  CbxValueType->setObjectName(QStringLiteral("CbxValueType"));
  // The entry order must match BitValueUnsigned to BitValueDouble: ShowVariable clamps to that
  // range, and BitsChanged indexes its type table by it.
  CbxValueType->addItems({tr("unsigned"), tr("signed"), tr("float (32 bits)"), tr("double (64 bits)")});
  CbxMux = new QComboBox(GrpBits);
  CbxMux->setObjectName(QStringLiteral("CbxMux"));
  // The order follows MuxNone to MuxSelected, which ShowVariable clamps to and BitsChanged
  // compares against.
  CbxMux->addItems({tr("none"), tr("multiplexer"), tr("multiplexed")});
  CbxMux->setToolTip(tr("A multiplexed variable is updated only by frames whose multiplexer variable "
                        "reads its selector value"));
  EdMuxValue = new QLineEdit(GrpBits);
  EdMuxValue->setObjectName(QStringLiteral("EdMuxValue"));
  BitsView = new TSignalBitsView(GrpBits);
  bits->addWidget(new QLabel(tr("Start bit"), GrpBits), 0, 0);
  bits->addWidget(SpinStartBit, 0, 1);
  bits->addWidget(new QLabel(tr("Length"), GrpBits), 0, 2, Qt::AlignRight);
  bits->addWidget(SpinLength, 0, 3);
  bits->addWidget(new QLabel(tr("Byte order"), GrpBits), 1, 0);
  bits->addWidget(CbxByteOrder, 1, 1, 1, 3);
  bits->addWidget(new QLabel(tr("Value"), GrpBits), 2, 0);
  bits->addWidget(CbxValueType, 2, 1, 1, 3);
  bits->addWidget(new QLabel(tr("Multiplexing"), GrpBits), 3, 0);
  bits->addWidget(CbxMux, 3, 1);
  bits->addWidget(new QLabel(tr("Selector value"), GrpBits), 3, 2, Qt::AlignRight);
  bits->addWidget(EdMuxValue, 3, 3);
  bits->setRowStretch(4, 1);
  bits->addWidget(BitsView, 0, 4, 5, 1, Qt::AlignTop);
  grid->addWidget(GrpBits, 6, 0, 1, 6);

  EdValueTable = new QPlainTextEdit(this);
  EdValueTable->setObjectName(QStringLiteral("EdValueTable"));
  EdValueTable->setPlaceholderText(tr("one entry a line: raw value and text, e.g. \"2 Run\""));
  // Fixed to about four text lines plus a margin.
  EdValueTable->setFixedHeight(EdValueTable->fontMetrics().height() * 4 + 12);
  grid->addWidget(new QLabel(tr("Value table"), this), 7, 0, Qt::AlignTop);
  grid->addWidget(EdValueTable, 7, 1, 1, 5);
  grid->addWidget(OkCancel(this), 8, 0, 1, 6);

  // Every bit-level control funnels into BitsChanged, which writes the signal into Var and redraws
  // the bit view.
  connect(GrpBits, &QGroupBox::toggled, this, [this] { BitsChanged(); });
  connect(SpinStartBit, &QSpinBox::valueChanged, this, [this] { BitsChanged(); });
  connect(SpinLength, &QSpinBox::valueChanged, this, [this] { BitsChanged(); });
  connect(CbxByteOrder, &QComboBox::currentIndexChanged, this, [this] { BitsChanged(); });
  connect(CbxValueType, &QComboBox::currentIndexChanged, this, [this] { BitsChanged(); });
  connect(CbxMux, &QComboBox::currentIndexChanged, this, [this] { BitsChanged(); });

  // A user's type change resets the byte mapping through TypeChosen. Programmatic changes while
  // Filling are skipped.
  connect(CbxType, &QComboBox::currentIndexChanged, this, [this](int type) {
    if (!Filling && type >= 0) TypeChosen(type);
  });
  // activated fires only on a user's pick, not when MsbChosen or LsbChosen refill the other list
  // with FillList, so the two handlers never set each other off.
  connect(CbxMsb, &QComboBox::activated, this, [this] { MsbChosen(); });
  connect(CbxLsb, &QComboBox::activated, this, [this] { LsbChosen(); });
  connect(ChkFilter, &QCheckBox::toggled, this, [this](bool on) {
    if (!Filling) Var.FiltrActive = on;
    // Runs even while Filling; ShowVariable calls it again at its end in any case.
    UpdateFilterStates();
  });
  connect(ChkProhibitive, &QCheckBox::toggled, this, [this](bool on) {
    if (!Filling) Var.FiltrExclusive = on;
  });
  connect(CbxFormat, &QComboBox::currentIndexChanged, this, [this](int f) {
    if (!Filling && f >= 0) Var.Format = f;
  });
  connect(CbxPrecision, &QComboBox::currentIndexChanged, this, [this](int p) {
    if (!Filling && p >= 0) Var.Precision = p;
  });
  PrepareForm(this);
}

// Unlike the object dialog, no allowed flags apply here. The object's data length comes separately
// through SetObjectLength.
void TFormEditVarRx::ResetForNew() {
  ResetVariable(Var);
  Var.Name = tr("no name").toStdString();
  setWindowTitle(tr("New RX-Variable"));
  ShowVariable();
}

void TFormEditVarRx::FillFrom(const DCanVar &variable, bool creating) {
  CopyVariable(Var, variable);
  setWindowTitle(creating ? tr("New RX-Variable") : tr("Edit RX-Variable"));
  ShowVariable();
}

// The byte count of the current Var.Type, which drives the MSB/LSB lists and the MSB enablement.
int TFormEditVarRx::Size() const {
  return DataTypeSize(Var.Type);
}

// Parses each item text back to an integer.
QList<int> TFormEditVarRx::Offered(const QComboBox *list) {
  QList<int> out;
  for (int i = 0; i < list->count(); ++i)
    out << list->itemText(i).toInt();
  return out;
}

// A selected value that is not among the entries, such as the -1 passed by MsbChosen, selects the
// first entry.
void TFormEditVarRx::FillList(QComboBox *list, const QList<int> &entries, int selected) {
  list->clear();
  for (int e : entries)
    list->addItem(QString::number(e));
  const int at = static_cast<int>(entries.indexOf(selected));
  list->setCurrentIndex(at >= 0 ? at : 0);
}

void TFormEditVarRx::ShowVariable() {
  // Out-of-range values are repaired in Var itself, so the combos can select them by index.
  if (Var.Type < 0 || Var.Type > CanTypeDfloat) Var.Type = CanTypeInt32;
  if (Var.Format < 0 || Var.Format > 3) Var.Format = 0;
  if (Var.Precision < 0 || Var.Precision > 20) Var.Precision = 0;
  Filling = true;
  EdName->setText(Q(Var.Name));
  CbxType->setCurrentIndex(Var.Type);
  // For CanTypeDfloat only bytes 0 and 7 are offered as ends; the other types may use any byte
  // from 0 to 7.
  const QList<int> all = Var.Type == CanTypeDfloat ? QList<int>{0, 7} : QList<int>{0, 1, 2, 3, 4, 5, 6, 7};
  FillList(CbxMsb, all, Var.MapMsb);
  FillList(CbxLsb, all, Var.MapLsb);
  // One-byte types keep the MSB list disabled, and TakeMapping then sets MSB equal to LSB.
  CbxMsb->setEnabled(Size() > 1);
  ChkFilter->setChecked(Var.FiltrActive);
  ChkProhibitive->setChecked(Var.FiltrExclusive);
  EdMin->SetValue(Q(Var.FiltrMinStr));
  EdMax->SetValue(Q(Var.FiltrMaxStr));
  EdA->SetValue(Q(Var.LinAStr));
  EdB->SetValue(Q(Var.LinBStr));
  CbxFormat->setCurrentIndex(Var.Format);
  CbxPrecision->setCurrentIndex(Var.Precision);
  EdUnit->setText(Q(Var.UnitStr));
  // A BitLength above 0 marks a bit-level signal. Otherwise the spin boxes show start 0 and length
  // 8 as neutral defaults.
  const bool bitLevel = Var.BitLength > 0;
  GrpBits->setChecked(bitLevel);
  SpinStartBit->setValue(bitLevel ? Var.BitStart : 0);
  SpinLength->setValue(bitLevel ? Var.BitLength : 8);
  CbxByteOrder->setCurrentIndex(Var.BitOrder == BitOrderMotorola ? 1 : 0);
  CbxValueType->setCurrentIndex(std::clamp<int>(Var.BitValueType, BitValueUnsigned, BitValueDouble));
  CbxMux->setCurrentIndex(std::clamp<int>(Var.MuxRole, MuxNone, MuxSelected));
  EdMuxValue->setText(QString::number(Var.MuxValue));
  EdValueTable->setPlainText(ValueTableText(Var.ValueTable));
  Filling = false;
  // BitsChanged returns at once while Filling, so it runs after Filling is cleared to sync the
  // enablement and the bit view.
  BitsChanged();
  UpdateFilterStates();
}

void TFormEditVarRx::BitsChanged() {
  if (Filling) return;
  const bool bitLevel = GrpBits->isChecked();
  // Bit level replaces the byte mapping, so the type and byte lists are locked while the group is
  // checked.
  CbxType->setEnabled(!bitLevel);
  CbxLsb->setEnabled(!bitLevel);
  CbxMsb->setEnabled(!bitLevel && Size() > 1);
  EdMuxValue->setEnabled(CbxMux->currentIndex() == MuxSelected);
  if (bitLevel) {
    Var.BitStart = SpinStartBit->value();
    Var.BitLength = SpinLength->value();
    Var.BitOrder = CbxByteOrder->currentIndex() == 1 ? BitOrderMotorola : BitOrderIntel;
    Var.BitValueType = CbxValueType->currentIndex();
    // The data type follows the value: it chooses how the lists and the value edit show it.
    static const int Types[] = {CanTypeUint32, CanTypeInt32, CanTypeFloat, CanTypeDfloat};
    // For example, unsigned with length 1 gives CanTypeBool, unsigned with length 12 gives
    // CanTypeUint32, and a float value gives CanTypeFloat whatever its length; TryAccept checks
    // the length later.
    Var.Type =
        Var.BitValueType == BitValueUnsigned && Var.BitLength == 1 ? CanTypeBool : Types[Var.BitValueType];
    Var.MapStr = FormatBitMapStr(Var);
  } else if (Var.BitLength > 0) {
    // Back to whole bytes: the type's bytes from byte 0, as a newly chosen type has them.
    Var.BitLength = 0;
    // CbxType's index -1 falls back to CanTypeInt32.
    TypeChosen(CbxType->currentIndex() >= 0 ? CbxType->currentIndex() : CanTypeInt32);
    CbxMsb->setEnabled(Size() > 1);
  }
  // The multiplex role is stored in both modes, not only at bit level.
  Var.MuxRole = CbxMux->currentIndex();
  // Byte-level variables get an empty layout, so the view shows no signal.
  BitsView->SetSignal(bitLevel ? VariableLayout(Var) : DxSignalLayout{}, ObjectLength);
}

// For each non-blank line, the token before the first space is the raw value and the trimmed rest
// is the text. For example, "2 Run" gives {2, "Run"} and "7" gives {7, ""}. Base 0 also accepts
// the 0x hex and leading-zero octal forms.
bool TFormEditVarRx::ParseValueTable(const QString &text, std::vector<DxValueText> &table, int &badLine) {
  table.clear();
  const QStringList lines = text.split(QLatin1Char('\n'));
  // Blank lines are skipped but still counted, so badLine matches the line the user sees.
  for (int i = 0; i < lines.size(); ++i) {
    const QString line = lines[i].trimmed();
    if (line.isEmpty()) continue;
    // Only a space separates raw value from text, so "3\tRun" stays one token and fails to parse.
    const qsizetype blank = line.indexOf(QLatin1Char(' '));
    bool ok = false;
    const qlonglong raw = line.left(blank < 0 ? line.size() : blank).toLongLong(&ok, 0);
    if (!ok) {
      // The table keeps the entries parsed before the failure; TryAccept discards it.
      badLine = i + 1;
      return false;
    }
    table.push_back({raw, blank < 0 ? std::string() : S(line.mid(blank + 1).trimmed())});
  }
  return true;
}

// Produces the form ParseValueTable reads: a decimal raw value, a blank, then the text. An empty
// text leaves a trailing blank that parsing trims away.
QString TFormEditVarRx::ValueTableText(const std::vector<DxValueText> &table) {
  QStringList lines;
  for (const DxValueText &v : table)
    lines << QString::number(v.Raw) + QLatin1Char(' ') + Q(v.Text);
  return lines.join(QLatin1Char('\n'));
}

// Resets the mapping to the type's bytes starting at byte 0. For example, a 4-byte type gives MSB
// 3 and LSB 0, with both lists refilled to offer every position.
void TFormEditVarRx::TypeChosen(int type) {
  Var.Type = type;
  const int s = Size();
  Var.MapMsb = s - 1;
  Var.MapLsb = 0;
  Var.MapStr = FormatMapStr(Var);
  const QList<int> all = type == CanTypeDfloat ? QList<int>{0, 7} : QList<int>{0, 1, 2, 3, 4, 5, 6, 7};
  FillList(CbxMsb, all, Var.MapMsb);
  FillList(CbxLsb, all, Var.MapLsb);
  CbxMsb->setEnabled(s > 1);
}

namespace {
// The partner positions of a byte for a value of s bytes: ascending or descending from it.
QList<int> Partners(int at, int s) {
  QList<int> out;
  // For example, at 2 with s 4 gives {5}, since -1 is dropped, while at 3 with s 4 gives {0, 6}.
  // With s 1 both candidates equal at, and the contains check keeps just one.
  for (int p : {at - s + 1, at + s - 1})
    if (p >= 0 && p <= 7 && !out.contains(p)) out << p;
  return out;
}
} // namespace

void TFormEditVarRx::MsbChosen() {
  // Only a pick from the full MSB list narrows the LSB list to the partners. A pick from an
  // already narrowed list leaves the other list as it is.
  const bool full = CbxMsb->count() == (Var.Type == CanTypeDfloat ? 2 : 8);
  // Passing -1 selects the first partner.
  if (full) FillList(CbxLsb, Partners(CbxMsb->currentText().toInt(), Size()), -1);
  TakeMapping();
}

void TFormEditVarRx::LsbChosen() {
  const bool full = CbxLsb->count() == (Var.Type == CanTypeDfloat ? 2 : 8);
  if (full) FillList(CbxMsb, Partners(CbxLsb->currentText().toInt(), Size()), -1);
  TakeMapping();
}

// Reads both ends from the lists' texts and rebuilds MapStr from them.
void TFormEditVarRx::TakeMapping() {
  Var.MapMsb = CbxMsb->currentText().toInt();
  Var.MapLsb = CbxLsb->currentText().toInt();
  // One-byte types take LSB for both ends, since their MSB list is disabled.
  if (Size() == 1) Var.MapMsb = Var.MapLsb;
  Var.MapStr = FormatMapStr(Var);
}

// Filter bounds and Prohibitive are editable only while the filter is active.
void TFormEditVarRx::UpdateFilterStates() {
  const bool on = ChkFilter->isChecked();
  ChkProhibitive->setEnabled(on);
  EdMin->setEnabled(on);
  EdMax->setEnabled(on);
}

bool TFormEditVarRx::TryAccept() {
  if (FindEditError(this, true)) return false;
  // Shows the warning, focuses the control at fault and returns false, so the dialog stays open.
  const auto refuse = [this](const QString &text, QWidget *focus) {
    AppMessageBox(text, MbOk | MbIconWarning, QCoreApplication::translate("TDxEdit", "Input Error"));
    focus->setFocus();
    return false;
  };
  // A bit-level float must be exactly 32 bits long and a double exactly 64.
  if (Var.BitLength > 0 && ((Var.BitValueType == BitValueFloat && Var.BitLength != 32) ||
                            (Var.BitValueType == BitValueDouble && Var.BitLength != 64)))
    return refuse(
        tr("A float signal has 32 bits, a double signal 64 bits.\n\nChoose the length or another value."),
        SpinLength);
  bool muxOk = true;
  // Parsed in any role, with base 0 so hex works. Only the multiplexed role requires it to
  // succeed, and a failed parse is stored as 0.
  const qlonglong muxValue = EdMuxValue->text().trimmed().toLongLong(&muxOk, 0);
  if (Var.MuxRole == MuxSelected && !muxOk)
    return refuse(tr("The selector value must be an integer: the multiplexer's raw value for which the "
                     "variable is updated."),
                  EdMuxValue);
  std::vector<DxValueText> table;
  int badLine = 0;
  if (!ParseValueTable(EdValueTable->toPlainText(), table, badLine))
    return refuse(tr("Line %1 of the value table does not begin with an integer raw value.\n\n"
                     "Write one entry a line: the raw value, a blank and the text.")
                      .arg(badLine),
                  EdValueTable);
  // The highest data byte the mapping reads must lie below ObjectLength. For example, ObjectLength
  // 4 allows bytes 0 to 3, so a last byte of 5 is refused.
  const int last = RxMappingLastByte(Var);
  if (last >= ObjectLength) {
    // A bit-level signal sends the focus to the start bit, a byte mapping to the MSB list.
    if (Var.BitLength > 0)
      return refuse(tr("The signal reaches data byte %1, but its object has a data length of %2 bytes "
                       "(bytes 0 to %3).\n\nChoose another start bit, length or byte order, or a longer "
                       "data length for the object.")
                        .arg(last)
                        .arg(ObjectLength)
                        .arg(ObjectLength - 1),
                    SpinStartBit);
    AppMessageBox(tr("The variable reads data byte %1, but its object has a data length of %2 bytes "
                     "(bytes 0 to %3).\n\nChoose other bytes, or a longer data length for the object.")
                      .arg(last)
                      .arg(ObjectLength)
                      .arg(ObjectLength - 1),
                  MbOk | MbIconWarning, QCoreApplication::translate("TDxEdit", "Input Error"));
    CbxMsb->setFocus();
    return false;
  }
  // The typed entries reach Var only after every check has passed; the combos and check boxes have
  // already written theirs.
  Var.UnitStr = S(EdUnit->text());
  Var.ValueTable = std::move(table);
  Var.MuxValue = muxOk ? muxValue : 0;
  const std::string name = S(EdName->text());
  if (name != Var.Name) Var.Flags = CanFlagNameChanged;
  Var.Name = name;
  Var.FiltrMin = EdMin->Value();
  Var.FiltrMinStr = S(EdMin->text());
  Var.FiltrMax = EdMax->Value();
  Var.FiltrMaxStr = S(EdMax->text());
  Var.LinA = EdA->Value();
  Var.LinAStr = S(EdA->text());
  Var.LinB = EdB->Value();
  Var.LinBStr = S(EdB->text());
  QDialog::accept();
  return true;
}

// ---------------------------------------------------------------------------------------------
// Edit SDO-Variable

TFormEditVarSdo::TFormEditVarSdo(QWidget *parent) : QDialog(parent) {
  // The SDO dialog offers every data type, and the value edit switches its value type to match.
  setObjectName(QStringLiteral("FormEditVarSdo"));
  setWindowTitle(tr("Edit SDO-Variable"));
  auto *grid = new QGridLayout(this);
  EdName = new QLineEdit(this);
  CbxType = new QComboBox(this);
  FillTypes(CbxType, CanTypeCount);
  // Index and subindex are limited to 0 to FFFFh and 0 to FFh.
  EdIndex = IntEdit(this, 0, 65535, tr("Index [0..FFFFh]"));
  EdSubIndex = IntEdit(this, 0, 255, tr("Subindex [0..FFh]"));
  EdValue = new TDxEdit(this);
  grid->addWidget(new QLabel(tr("Var Name"), this), 0, 0);
  grid->addWidget(EdName, 0, 1, 1, 3);
  grid->addWidget(new QLabel(tr("Data type"), this), 1, 0);
  grid->addWidget(CbxType, 1, 1);
  grid->addWidget(new QLabel(tr("Index"), this), 2, 0);
  grid->addWidget(EdIndex, 2, 1);
  grid->addWidget(new QLabel(tr("Subindex"), this), 2, 2, Qt::AlignRight);
  grid->addWidget(EdSubIndex, 2, 3);
  grid->addWidget(new QLabel(tr("Value"), this), 3, 0);
  grid->addWidget(EdValue, 3, 1, 1, 3);
  grid->addWidget(OkCancel(this), 4, 0, 1, 4);
  // A type change also switches EdValue's value type, so the value is validated for the new type.
  connect(CbxType, &QComboBox::currentIndexChanged, this, [this](int type) {
    if (Filling || type < 0) return;
    Var.Type = type;
    EdValue->SetValueType(ValueTypeOfIndex(type));
  });
  PrepareForm(this);
}

void TFormEditVarSdo::ResetForNew() {
  ResetVariable(Var);
  Var.Name = tr("no name").toStdString();
  setWindowTitle(tr("New SDO-Variable"));
  ShowVariable();
}

void TFormEditVarSdo::FillFrom(const DCanVar &variable, bool creating) {
  CopyVariable(Var, variable);
  setWindowTitle(creating ? tr("New SDO-Variable") : tr("Edit SDO-Variable"));
  ShowVariable();
}

void TFormEditVarSdo::ShowVariable() {
  // Any type beyond CanTypeString is repaired to CanTypeInt32 before the combo selects it by
  // index.
  if (Var.Type < 0 || Var.Type > CanTypeString) Var.Type = CanTypeInt32;
  Filling = true;
  EdName->setText(Q(Var.Name));
  CbxType->setCurrentIndex(Var.Type);
  EdIndex->SetValue(Q(Var.IndexStr));
  EdSubIndex->SetValue(Q(Var.SubIndexStr));
  // The value type is set before the text, so the text is shown under the current type.
  EdValue->SetValueType(ValueTypeOfIndex(Var.Type));
  EdValue->SetValue(Q(Var.ValueStr));
  Filling = false;
}

bool TFormEditVarSdo::TryAccept() {
  if (FindEditError(this, true)) return false;
  const std::string name = S(EdName->text());
  if (name != Var.Name) Var.Flags = CanFlagNameChanged;
  Var.Name = name;
  Var.Index = static_cast<uint16_t>(EdIndex->Value());
  Var.IndexStr = S(EdIndex->text());
  // The cast keeps only the low byte, within the edit's 0 to 255 limit.
  Var.SubIndex = static_cast<uint16_t>(static_cast<uint32_t>(EdSubIndex->Value()) & 0xFF);
  Var.SubIndexStr = S(EdSubIndex->text());
  // Hands both the number and the typed text to EncodeTxValue, which stores the value in Var.
  EncodeTxValue(Var, EdValue->Value(), S(EdValue->text()));
  QDialog::accept();
  return true;
}
