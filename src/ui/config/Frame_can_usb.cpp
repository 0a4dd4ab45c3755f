/*
 * Builds one CAN-USB adapter row whose widgets sit in fixed-width columns that the static head
 * line repeats. Load and Store move the bit-rate index and enable flag between the controls and a
 * CanUsbSettings entry. UpdateState reads row Index of the manager set by SetManager and turns its
 * open and connection state into description, panel colour and tooltip. The identify button calls
 * the manager's Identify and reports its busy phase through OnIdentifyBusy.
 */
#include "config/Frame_can_usb.h"

#include "comm/Dmo_interf_can_usb.h"
#include "config/Config_rows.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

// Status panel colours for a failed open, an opened and connected row, and an opened row that lost
// its connection.
const QColor TFrameCanUsb::ColourError(255, 0, 0);
const QColor TFrameCanUsb::ColourConnected(0, 255, 0);
const QColor TFrameCanUsb::ColourLost(255, 255, 0);

namespace {

// Column widths shared by the rows and the head line above them.
constexpr int ColNr = 24, ColBaud = 80, ColEnabled = 60, ColStatus = 160, Spacing = 6;

QHBoxLayout *RowLayout(QWidget *parent) {
  return ConfigRowLayout(parent, Spacing);
}

} // namespace

TFrameCanUsb::TFrameCanUsb(int index, QWidget *parent) : QFrame(parent), Index(index) {
  setObjectName(QStringLiteral("FrameCanUsb%1").arg(index + 1));
  auto *row = RowLayout(this);
  LblNr = new QLabel(QString::number(index + 1), this);
  LblNr->setFixedWidth(ColNr);
  LblNr->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  LblDescription = new QLabel(tr("not connected"), this);
  CbxBaudrate = new QComboBox(this);
  for (const char *rate : {"10k", "20k", "50k", "100k", "125k", "250k", "500k", "800k", "1M"})
    CbxBaudrate->addItem(QString::fromLatin1(rate));
  // Index 4 is "125k", the default until Load sets the stored index.
  CbxBaudrate->setCurrentIndex(4);
  CbxBaudrate->setFixedWidth(ColBaud);
  ChkEnabled = new QCheckBox(this);
  ChkEnabled->setFixedWidth(ColEnabled);
  PnlStatus = new QFrame(this);
  PnlStatus->setFrameShape(QFrame::Panel);
  PnlStatus->setFrameShadow(QFrame::Sunken);
  PnlStatus->setFixedSize(40, 18);
  PnlStatus->setAutoFillBackground(true);
  BtnIdentify = new QPushButton(tr("Identify"), this);
  // The panel (40) plus the spacing plus the button fill the status column: 160 - 40 - 6 = 114.
  BtnIdentify->setFixedWidth(ColStatus - 40 - Spacing);
  // Stays disabled until UpdateState, called with `buttons`, finds an opened or failed row.
  BtnIdentify->setEnabled(false);
  row->addWidget(LblNr);
  row->addWidget(LblDescription, 1);
  row->addWidget(CbxBaudrate);
  row->addWidget(ChkEnabled);
  row->addWidget(PnlStatus);
  row->addWidget(BtnIdentify);
  connect(BtnIdentify, &QPushButton::clicked, this, &TFrameCanUsb::BtnIdentifyClick);
  SetStatus(palette().color(QPalette::Button), tr("not connected"));
}

// A width of 0 means no fixed width and stretch 1, so the first head spans the number and
// description columns. Heads beyond four are ignored.
QWidget *TFrameCanUsb::HeadLine(const QStringList &heads, QWidget *parent) {
  auto *line = new QWidget(parent);
  auto *row = RowLayout(line);
  const int widths[] = {0, ColBaud, ColEnabled, ColStatus};
  for (int i = 0; i < heads.size() && i < 4; ++i) {
    auto *l = new QLabel(heads[i], line);
    QFont f = l->font();
    f.setBold(true);
    l->setFont(f);
    if (widths[i] > 0) l->setFixedWidth(widths[i]);
    row->addWidget(l, widths[i] > 0 ? 0 : 1);
  }
  return line;
}

void TFrameCanUsb::Load(const CanUsbSettings &settings) {
  const int i = settings.Baudrate;
  // An out-of-range stored index, such as -1 or 9, falls back to 0 ("10k").
  CbxBaudrate->setCurrentIndex(i >= 0 && i < CbxBaudrate->count() ? i : 0);
  ChkEnabled->setChecked(settings.Enabled);
}

void TFrameCanUsb::Store(CanUsbSettings &settings) const {
  settings.Baudrate = CbxBaudrate->currentIndex();
  // A partially checked box is stored as disabled.
  settings.Enabled = ChkEnabled->checkState() == Qt::Checked;
}

void TFrameCanUsb::SetStatus(const QColor &colour, const QString &hint) {
  QPalette pal = PnlStatus->palette();
  pal.setColor(QPalette::Window, colour);
  PnlStatus->setPalette(pal);
  PnlStatus->setToolTip(hint);
}

QColor TFrameCanUsb::StatusColour() const {
  return PnlStatus->palette().color(QPalette::Window);
}

void TFrameCanUsb::UpdateState(bool buttons) {
  const QColor face = palette().color(QPalette::Button);
  const QString notConnected = tr("not connected");
  // The row is read only when a manager is set and Index is below MaxInterfaces. An index at or
  // above Count() also shows "not connected".
  const ComInterfCanUsb_t *row =
      Manager && Index < TDmoInterfCanUsb::MaxInterfaces ? &Manager->Rows[Index] : nullptr;
  if (!row || Index >= Manager->Count()) {
    LblDescription->setText(notConnected);
    SetStatus(face, notConnected);
    if (buttons) BtnIdentify->setEnabled(false);
    return;
  }
  const QString description = QString::fromStdString(row->Usb.Description);
  // The manager's own word for an empty row is shown in the user's language.
  LblDescription->setText(
      description.isEmpty() || description == QLatin1String("not connected") ? notConnected : description);
  // A row the settings enable whose connection failed is shown as the error it is, not as an
  // adapter nobody asked for: the manager leaves such a row unopened with its open result.
  const bool failed = row->OpenResult != 0 && (row->Opened.load() || row->Com);
  // Identify stays possible for failed, connected and lost rows. Only an unopened row disables it.
  bool identify = true;
  if (failed)
    SetStatus(ColourError, tr("error: %1").arg(row->OpenResult));
  else if (!row->Opened.load()) {
    SetStatus(face, notConnected);
    identify = false;
  } else if (row->Connected.load())
    SetStatus(ColourConnected, tr("connected and ok"));
  else
    SetStatus(ColourLost, tr("connection lost"));
  if (buttons) BtnIdentify->setEnabled(identify);
}

void TFrameCanUsb::BtnIdentifyClick() {
  // The dialog is told before Identify blocks and again after it, and the button is re-enabled
  // even when there was no manager to call.
  BtnIdentify->setEnabled(false);
  if (OnIdentifyBusy) OnIdentifyBusy(true);
  if (Manager && Index < Manager->Count()) Manager->Identify(Index);
  if (OnIdentifyBusy) OnIdentifyBusy(false);
  BtnIdentify->setEnabled(true);
}
