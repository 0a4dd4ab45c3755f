/*
 * A modal or modeless configuration dialog: a tree on the left picks a page of a stacked widget
 * (program language, CAN-USB adapters, parallel-port CAN, serial port, Linux CAN). Execute or Open
 * points Settings at the caller's parameters; a non-spontaneous show loads them into the pages,
 * and done(Accepted) validates through FormCloseQuery and stores the pages back into Settings. The
 * Loading flag keeps change handlers from overwriting loaded values while a page is filled. The
 * language choice and the window geometry bypass Settings and go straight to the ini file. Running
 * adapter identifications, counted in IdentifyRunning, keep the dialog from closing.
 */
#include "config/Form_config_hw.h"

#include "base/App_util.h"
#include "config/Frame_can_usb.h"
#include "config/Frame_com_par.h"
#include "controls/App_gui_util.h"
#include "controls/Dx_edit.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFont>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QStackedWidget>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

constexpr const char *FormSection = "TDlgConfiguration";
// The baud-rate combo stores its index, not the text, so settings index 4 means "125k" and the
// order must not change.
const char *const CanRates[] = {"10k", "20k", "50k", "100k", "125k", "250k", "500k", "800k", "1M"};

// Port defaults of the parallel-port list: IRQ text and base address per entry.
struct PortDefault {
  const char *Irq;
  int Base;
};
// Indexed by the port combo's index: 0 Auto, then LPT1 to LPT3; ComboBoxPortChange uses it to fill
// IRQ and base address.
constexpr PortDefault PortDefaults[] = {{"Auto", 0x0000}, {"7", 0x0378}, {"5", 0x0278}, {"7", 0x03BC}};

// Mode list "Auto", "SPP", "EPP", "PS2" against the stored 3 (detect), 0, 1, 2.
int ModeIndexOf(int stored) {
  // Stored 0..2 land one place further in the list, e.g. stored 1 gives index 2 ("EPP"); stored 3
  // or anything out of range gives 0 ("Auto").
  return stored >= 0 && stored <= 2 ? stored + 1 : 0;
}
// The inverse: index 2 gives stored 1, and index 0 or anything out of range gives 3.
int ModeOfIndex(int index) {
  return index >= 1 && index <= 3 ? index - 1 : 3;
}

// Four upper-case hex digits with prefix, e.g. 16 gives "0x0010".
QString Hex4(int value) {
  return QString::asprintf("0x%04X", value);
}

QLabel *PageTitle(const QString &text, QWidget *parent) {
  auto *title = new QLabel(text, parent);
  QFont f = title->font();
  f.setBold(true);
  f.setPointSizeF(f.pointSizeF() * 1.3);
  title->setFont(f);
  title->setFrameShape(QFrame::StyledPanel);
  title->setMargin(6);
  return title;
}

} // namespace

TFormConfigHw::TFormConfigHw(const QString &iniFileName, QWidget *parent)
    : QDialog(parent), IniFile(iniFileName) {
  setObjectName(QStringLiteral("FormConfigHw"));
  setWindowTitle(tr("Configuration"));
  PrepareForm(this);

  TreeViewSelect = new QTreeWidget(this);
  TreeViewSelect->setHeaderHidden(true);
  TreeViewSelect->setFixedWidth(200);
  // The root stands for page 0 and its children for the pages after it, in the order the pages are
  // added below.
  auto *root = new QTreeWidgetItem(TreeViewSelect, QStringList{QStringLiteral("Vexo")});
  new QTreeWidgetItem(root, QStringList{tr("CAN - USB")});
  new QTreeWidgetItem(root, QStringList{tr("CAN parallel port")});
  new QTreeWidgetItem(root, QStringList{tr("Serial port")});
  new QTreeWidgetItem(root, QStringList{tr("Linux CAN")});
  // Where the parallel-port adapter is not offered, its node goes; the serial page stays page 3.
  if (Is64BitWindows()) delete root->child(2);
  TreeViewSelect->expandAll();

  PageControl = new QStackedWidget(this);
  PageControl->addWidget(CreateAppPage());
  PageControl->addWidget(CreateCanUsbPage());
  PageControl->addWidget(CreateCanPpPage());
  PageControl->addWidget(CreateSerialPage());
  PageControl->addWidget(CreateCanLinuxPage());

  auto *buttons = new QDialogButtonBox(this);
  ButtonOk = buttons->addButton(QDialogButtonBox::Ok);
  ButtonCancel = buttons->addButton(QDialogButtonBox::Cancel);
  ButtonOk->setObjectName(QStringLiteral("ButtonOk"));
  ButtonCancel->setObjectName(QStringLiteral("ButtonCancel"));
  connect(ButtonOk, &QPushButton::clicked, this, &TFormConfigHw::ButtonOkClick);
  connect(ButtonCancel, &QPushButton::clicked, this, &TFormConfigHw::ButtonCancelClick);

  auto *top = new QHBoxLayout;
  top->addWidget(TreeViewSelect);
  top->addWidget(PageControl, 1);
  auto *main = new QVBoxLayout(this);
  main->addLayout(top, 1);
  main->addWidget(buttons);

  connect(TreeViewSelect, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem *item) {
    if (!item) return;
    QTreeWidgetItem *root = TreeViewSelect->topLevelItem(0);
    // Root is page 0 and child i is page i+1; on 64-bit Windows, positions from 2 on move one page
    // further to skip the page whose node is missing.
    int page = item == root ? 0 : root->indexOfChild(item) + 1;
    if (Is64BitWindows() && page >= 2) page += 1;
    // Bounds check, so a tree position without a page leaves the current page unchanged.
    if (page >= 0 && page < PageControl->count()) PageControl->setCurrentIndex(page);
  });
  // Setting the current item fires the handler above, so the dialog opens on the first page.
  TreeViewSelect->setCurrentItem(root);

  TimerUpdateControls = new QTimer(this);
  // Polls the CAN-USB frames every 500 ms while the dialog is visible; FormShow starts it, and
  // hideEvent and done stop it.
  TimerUpdateControls->setInterval(500);
  connect(TimerUpdateControls, &QTimer::timeout, this, &TFormConfigHw::TimerUpdateControlsTimer);

  // The language radio buttons and the position of the last run.
  StartLanguage = vexo::ReadLanguageChoice(IniFile);
  SetLanguageButtons(StartLanguage);
  const DAppPar store(IniFile.toStdString(), false);
  const QByteArray geometry =
      QByteArray::fromBase64(QByteArray::fromStdString(store.ReadIniString(FormSection, "Geometry", "")));
  // Falls back to 720 by 520 when nothing is stored or the stored geometry cannot be applied.
  if (geometry.isEmpty() || !restoreGeometry(geometry)) resize(720, 520);
}

TFormConfigHw::~TFormConfigHw() {
  // The position goes into the settings file when the program ends, like the other windows'.
  if (!WasShown) return;
  const DAppPar store(IniFile.toStdString(), false);
  store.WriteIniString(FormSection, "Geometry", saveGeometry().toBase64().toStdString());
}

QWidget *TFormConfigHw::CreateAppPage() {
  auto *page = new QWidget;
  page->setObjectName(QStringLiteral("TabSheetApp"));
  auto *v = new QVBoxLayout(page);
  v->addWidget(PageTitle(QStringLiteral("Vexo"), page));
  auto *group = new QGroupBox(tr("Language"), page);
  auto *g = new QVBoxLayout(group);
  RbtnLanguageDefault = new QRadioButton(tr("Default"), group);
  RbtnLanguageEn = new QRadioButton(QStringLiteral("English (en)"), group);
  RbtnLanguageDe = new QRadioButton(QStringLiteral("Deutsch (de)"), group);
  RbtnLanguageDefault->setObjectName(QStringLiteral("RbtnLanguageDefault"));
  RbtnLanguageEn->setObjectName(QStringLiteral("RbtnLanguageEn"));
  RbtnLanguageDe->setObjectName(QStringLiteral("RbtnLanguageDe"));
  g->addWidget(RbtnLanguageDefault);
  g->addWidget(RbtnLanguageEn);
  g->addWidget(RbtnLanguageDe);
  v->addWidget(group);
  v->addStretch(1);
  return page;
}

QWidget *TFormConfigHw::CreateCanUsbPage() {
  auto *page = new QWidget;
  page->setObjectName(QStringLiteral("TbsCanUsb"));
  auto *v = new QVBoxLayout(page);
  v->addWidget(PageTitle(tr("USB-CAN Interface"), page));
  v->addWidget(
      TFrameCanUsb::HeadLine({tr("Interface-Id"), tr("Baudrate"), tr("Enabled"), tr("Status")}, page));
  auto *rows = new QWidget;
  auto *rl = new QVBoxLayout(rows);
  rl->setContentsMargins(0, 0, 0, 0);
  rl->setSpacing(0);
  // One frame per adapter slot, each reporting the start and end of an identification through
  // IdentifyBusy.
  for (int i = 0; i < CanUsbCount; ++i) {
    FrameCanUsb[i] = new TFrameCanUsb(i, rows);
    FrameCanUsb[i]->OnIdentifyBusy = [this](bool busy) { IdentifyBusy(busy); };
    rl->addWidget(FrameCanUsb[i]);
  }
  rl->addStretch(1);
  // The frames sit in a scroll area so that every slot stays reachable in a small window.
  auto *scroll = new QScrollArea(page);
  scroll->setWidget(rows);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  v->addWidget(scroll, 1);
  return page;
}

QWidget *TFormConfigHw::CreateCanPpPage() {
  auto *page = new QWidget;
  page->setObjectName(QStringLiteral("TabSheetCan"));
  auto *v = new QVBoxLayout(page);
  v->addWidget(PageTitle(tr("CAN Interface"), page));
  auto *form = new QFormLayout;
  LabelPort = new QLabel(tr("Port"), page);
  ComboBoxPort = new QComboBox(page);
  ComboBoxPort->addItems(
      {tr("Auto"), QStringLiteral("LPT1"), QStringLiteral("LPT2"), QStringLiteral("LPT3")});
  form->addRow(LabelPort, ComboBoxPort);
  ComboBoxIrq = new QComboBox(page);
  ComboBoxIrq->addItem(tr("Auto"));
  // Index 0 is "Auto" and IRQs 2..15 take indexes 1..14; LoadCanPp and ComboBoxPortChange find
  // them by their text.
  for (int irq = 2; irq <= 15; ++irq)
    ComboBoxIrq->addItem(QString::number(irq));
  form->addRow(tr("IRQ"), ComboBoxIrq);
  ComboBoxMode = new QComboBox(page);
  ComboBoxMode->addItems({tr("Auto"), QStringLiteral("SPP"), QStringLiteral("EPP"), QStringLiteral("PS2")});
  form->addRow(tr("Mode"), ComboBoxMode);
  ComboBoxBaudrate = new QComboBox(page);
  for (const char *rate : CanRates)
    ComboBoxBaudrate->addItem(QString::fromLatin1(rate));
  // 125k stays selected until LoadCanPp sets the stored rate.
  ComboBoxBaudrate->setCurrentIndex(4);
  form->addRow(tr("Baudrate"), ComboBoxBaudrate);
  auto *formBox = new QWidget(page);
  formBox->setLayout(form);
  formBox->setMaximumWidth(360);
  v->addWidget(formBox);
  CheckBoxUserPort = new QCheckBox(tr("I/O User specific"), page);
  v->addWidget(CheckBoxUserPort);
  PanelUserPort = new QGroupBox(tr("I/O Addresses"), page);
  auto *pf = new QFormLayout(PanelUserPort);
  EditBaseAddr = new TDxEdit(PanelUserPort);
  EditEcrAddr = new TDxEdit(PanelUserPort);
  EditBaseAddr->setObjectName(QStringLiteral("EditBaseAddr"));
  EditEcrAddr->setObjectName(QStringLiteral("EditEcrAddr"));
  EditBaseAddr->SetValueType(49); // unsigned 16-bit: 0..65535
  EditEcrAddr->SetValueType(49);
  pf->addRow(tr("Base"), EditBaseAddr);
  pf->addRow(tr("ECR Register"), EditEcrAddr);
  PanelUserPort->setMaximumWidth(360);
  v->addWidget(PanelUserPort);
  CheckBoxPpEnabled = new QCheckBox(tr("Enabled"), page);
  CheckBoxPpEnabled->setObjectName(QStringLiteral("CheckBoxPpEnabled"));
  v->addWidget(CheckBoxPpEnabled);
  v->addStretch(1);
  // Skipped while loading, because ComboBoxPortChange would otherwise replace the stored base
  // address and IRQ with the port's defaults.
  connect(ComboBoxPort, &QComboBox::currentIndexChanged, this, [this] {
    if (!Loading) ComboBoxPortChange();
  });
  connect(CheckBoxUserPort, &QCheckBox::toggled, this, &TFormConfigHw::CheckBoxUserPortClick);
  return page;
}

QWidget *TFormConfigHw::CreateSerialPage() {
  auto *page = new QWidget;
  page->setObjectName(QStringLiteral("TabSheetSerial"));
  auto *v = new QVBoxLayout(page);
  v->addWidget(PageTitle(tr("Serial (RS232)"), page));
  v->addWidget(TFrameComPar::HeadLine({tr("Interface-Id"), tr("Port"), tr("Baudrate"), tr("Enabled")}, page));
  FrameComParDefault = new TFrameComPar(page);
  v->addWidget(FrameComParDefault);
  v->addStretch(1);
  return page;
}

QWidget *TFormConfigHw::CreateCanLinuxPage() {
  auto *page = new QWidget;
  page->setObjectName(QStringLiteral("TabSheetCanLinux"));
  auto *v = new QVBoxLayout(page);
  v->addWidget(PageTitle(tr("Linux CAN (SocketCAN, slcan)"), page));
  CheckBoxLinuxEnabled = new QCheckBox(tr("Enabled"), page);
  v->addWidget(CheckBoxLinuxEnabled);
  auto *form = new QFormLayout;
  ComboBoxLinuxDriver = new QComboBox(page);
  // The item data is the driver key that the settings store; the label is translated.
  ComboBoxLinuxDriver->addItem(tr("SocketCAN (network interface)"), QStringLiteral("socketcan"));
  ComboBoxLinuxDriver->addItem(tr("slcan (serial line adapter)"), QStringLiteral("slcan"));
  form->addRow(tr("Driver"), ComboBoxLinuxDriver);
  ComboBoxLinuxDevice = new QComboBox(page);
  ComboBoxLinuxDevice->setEditable(true);
  ComboBoxLinuxDevice->setObjectName(QStringLiteral("ComboBoxLinuxDevice"));
  form->addRow(tr("Device"), ComboBoxLinuxDevice);
  ComboBoxLinuxBitrate = new QComboBox(page);
  ComboBoxLinuxBitrate->setEditable(true);
  for (int kbit : {10, 20, 50, 100, 125, 250, 500, 800, 1000})
    ComboBoxLinuxBitrate->addItem(QString::number(kbit));
  form->addRow(tr("Baudrate [kBit/s]"), ComboBoxLinuxBitrate);
  auto *formBox = new QWidget(page);
  formBox->setLayout(form);
  formBox->setMaximumWidth(420);
  v->addWidget(formBox);
  CheckBoxLinuxListenOnly = new QCheckBox(tr("Listen only (no transmit, no acknowledge)"), page);
  v->addWidget(CheckBoxLinuxListenOnly);
  PanelSlcan = new QGroupBox(tr("Serial line (slcan)"), page);
  auto *sf = new QFormLayout(PanelSlcan);
  ComboBoxTtyBaudrate = new QComboBox(PanelSlcan);
  ComboBoxTtyBaudrate->setEditable(true);
  for (int rate :
       {9600, 19200, 38400, 57600, 115200, 230400, 460800, 500000, 921600, 1000000, 2000000, 3000000})
    ComboBoxTtyBaudrate->addItem(QString::number(rate));
  sf->addRow(tr("Tty baud rate"), ComboBoxTtyBaudrate);
  ComboBoxFlowControl = new QComboBox(PanelSlcan);
  ComboBoxFlowControl->addItems({tr("None"), QStringLiteral("RTS/CTS")});
  sf->addRow(tr("Flow control"), ComboBoxFlowControl);
  CheckBoxTimeStamps = new QCheckBox(tr("Adapter time stamps"), PanelSlcan);
  sf->addRow(QString(), CheckBoxTimeStamps);
  PanelSlcan->setMaximumWidth(420);
  v->addWidget(PanelSlcan);
  auto *activeBox = new QGroupBox(tr("Interface for transmit and SDO"), page);
  auto *af = new QVBoxLayout(activeBox);
  ComboBoxActiveInterface = new QComboBox(activeBox);
  // Empty data stores an empty ActiveCanInterface, which the label describes as the first open
  // interface.
  ComboBoxActiveInterface->addItem(tr("First open (CAN-USB, parallel port, Linux CAN)"), QString());
  ComboBoxActiveInterface->addItem(tr("CAN-USB"), QStringLiteral("usb"));
  ComboBoxActiveInterface->addItem(tr("CAN parallel port"), QStringLiteral("parport"));
  ComboBoxActiveInterface->addItem(tr("Linux CAN"), QStringLiteral("linux"));
  af->addWidget(ComboBoxActiveInterface);
  activeBox->setMaximumWidth(420);
  v->addWidget(activeBox);
  v->addStretch(1);
  connect(ComboBoxLinuxDriver, &QComboBox::currentIndexChanged, this, [this] {
    // The slcan options apply only to the slcan driver; a driver change by the user refills the
    // device list, while LoadCanLinux refills it itself with the configured device.
    PanelSlcan->setEnabled(ComboBoxLinuxDriver->currentData().toString() == QLatin1String("slcan"));
    if (!Loading) FillLinuxDevices(QString());
  });
  return page;
}

// Lists the devices LinuxDeviceLister returns for the current driver, if a lister is set: each
// item's data is the bare name, and its label adds "(not present)" or the reported state. The
// configured device is selected when listed, otherwise it is placed in the editable text, e.g.
// "can0" when no "can0" is listed.
void TFormConfigHw::FillLinuxDevices(const QString &configured) {
  const QString driver = ComboBoxLinuxDriver->currentData().toString();
  ComboBoxLinuxDevice->clear();
  if (LinuxDeviceLister) {
    for (const DxCanLinuxDevice &d : LinuxDeviceLister(driver.toStdString(), configured.toStdString())) {
      const QString name = QString::fromStdString(d.Name);
      QString label = name;
      if (!d.Present)
        label = tr("%1 (not present)").arg(name);
      else if (!d.State.empty())
        label += QStringLiteral(" (%1)").arg(QString::fromStdString(d.State));
      ComboBoxLinuxDevice->addItem(label, name);
    }
  }
  const int at = ComboBoxLinuxDevice->findData(configured);
  if (at >= 0)
    ComboBoxLinuxDevice->setCurrentIndex(at);
  else
    ComboBoxLinuxDevice->setCurrentText(configured);
}

void TFormConfigHw::LoadCanLinux(const DAppPar &par) {
  const CanLinuxSettings &lc = par.CanLinux;
  Loading = true;
  CheckBoxLinuxEnabled->setChecked(lc.Enabled);
  const int driver = ComboBoxLinuxDriver->findData(QString::fromStdString(lc.Driver));
  // An unknown stored driver falls back to the first entry, SocketCAN.
  ComboBoxLinuxDriver->setCurrentIndex(driver < 0 ? 0 : driver);
  PanelSlcan->setEnabled(ComboBoxLinuxDriver->currentData().toString() == QLatin1String("slcan"));
  FillLinuxDevices(QString::fromStdString(lc.Device));
  ComboBoxLinuxBitrate->setCurrentText(QString::number(lc.Bitrate));
  CheckBoxLinuxListenOnly->setChecked(lc.ListenOnly != 0);
  ComboBoxTtyBaudrate->setCurrentText(QString::number(lc.TtyBaudrate));
  // FlowControl 1 selects RTS/CTS; any other value shows None.
  ComboBoxFlowControl->setCurrentIndex(lc.FlowControl == 1 ? 1 : 0);
  CheckBoxTimeStamps->setChecked(lc.TimeStamps != 0);
  const int active = ComboBoxActiveInterface->findData(QString::fromStdString(par.ActiveCanInterface));
  ComboBoxActiveInterface->setCurrentIndex(active < 0 ? 0 : active);
  Loading = false;
}

void TFormConfigHw::StoreCanLinux(DAppPar &par) const {
  CanLinuxSettings &lc = par.CanLinux;
  lc.Enabled = CheckBoxLinuxEnabled->isChecked();
  lc.Driver = ComboBoxLinuxDriver->currentData().toString().toStdString();
  // A listed device stores its name, not its label; a typed one is taken as typed.
  const int at = ComboBoxLinuxDevice->currentIndex();
  // The edit text differs from the current item's label only when the user typed something, e.g. a
  // listed "can1 (not present)" stores "can1", while a typed "vcan1" is stored trimmed as typed.
  const bool typed = at < 0 || ComboBoxLinuxDevice->currentText() != ComboBoxLinuxDevice->itemText(at);
  lc.Device =
      (typed ? ComboBoxLinuxDevice->currentText().trimmed() : ComboBoxLinuxDevice->itemData(at).toString())
          .toStdString();
  bool ok = false;
  const int kbit = ComboBoxLinuxBitrate->currentText().trimmed().toInt(&ok);
  // Text that is not a number, or a value of zero or less, leaves the earlier bit rate in par; the
  // tty baud rate below follows the same rule.
  if (ok && kbit > 0) lc.Bitrate = kbit;
  const int tty = ComboBoxTtyBaudrate->currentText().trimmed().toInt(&ok);
  if (ok && tty > 0) lc.TtyBaudrate = tty;
  lc.ListenOnly = CheckBoxLinuxListenOnly->isChecked() ? 1 : 0;
  lc.FlowControl = ComboBoxFlowControl->currentIndex() == 1 ? 1 : 0;
  lc.TimeStamps = CheckBoxTimeStamps->isChecked() ? 1 : 0;
  par.ActiveCanInterface = ComboBoxActiveInterface->currentData().toString().toStdString();
}

// Each frame receives the same manager for its state and identification.
void TFormConfigHw::SetCanUsbManager(TDmoInterfCanUsb *manager) {
  Manager = manager;
  for (TFrameCanUsb *f : FrameCanUsb)
    f->SetManager(manager);
}

QString TFormConfigHw::ChosenLanguage() const {
  if (RbtnLanguageEn->isChecked()) return QStringLiteral("en");
  if (RbtnLanguageDe->isChecked()) return QStringLiteral("de");
  // Covers the Default button and any state without a checked language button.
  return QStringLiteral("default");
}

void TFormConfigHw::SetLanguageButtons(const QString &language) {
  if (language == QLatin1String("en"))
    RbtnLanguageEn->setChecked(true);
  else if (language == QLatin1String("de"))
    RbtnLanguageDe->setChecked(true);
  else
    RbtnLanguageDefault->setChecked(true);
}

int TFormConfigHw::CurrentPage() const {
  return PageControl->currentIndex();
}

void TFormConfigHw::SelectPage(int page) {
  QTreeWidgetItem *root = TreeViewSelect->topLevelItem(0);
  int node = page;
  if (Is64BitWindows() && page >= PageSerial) node = page - 1;
  TreeViewSelect->setCurrentItem(node == 0 ? root : root->child(node - 1));
}

bool TFormConfigHw::Execute(DAppPar &settings) {
  if (isVisible()) return false; // already showing (the tray menu while the dialog is open)
  Settings = &settings;
  const bool ok = exec() == QDialog::Accepted;
  Settings = nullptr;
  return ok;
}

void TFormConfigHw::Open(DAppPar &settings) {
  // Modeless: Settings stays set after the call, so a later OK stores into the same parameters.
  Settings = &settings;
  show();
}

void TFormConfigHw::showEvent(QShowEvent *event) {
  QDialog::showEvent(event);
  // Spontaneous shows, such as restoring a minimised window, do not reload, so edits in progress
  // survive them.
  if (!event->spontaneous()) FormShow();
  WasShown = true;
}

void TFormConfigHw::hideEvent(QHideEvent *event) {
  TimerUpdateControls->stop();
  QDialog::hideEvent(event);
}

void TFormConfigHw::FormShow() {
  // Without Settings the pages keep whatever they showed before.
  if (Settings) {
    for (int i = 0; i < CanUsbCount; ++i)
      FrameCanUsb[i]->Load(Settings->CanUsb[i]);
    LoadCanPp(Settings->CanPp);
    FrameComParDefault->Load(Settings->Serial);
    LoadCanLinux(*Settings);
  }
  for (TFrameCanUsb *f : FrameCanUsb)
    f->UpdateState(true);
  // A preselected page is applied once and then cleared, so the next showing keeps the user's
  // page.
  if (PreselectPage >= 0) {
    SelectPage(PreselectPage);
    TreeViewSelect->setFocus();
    PreselectPage = -1;
  }
  TimerUpdateControls->start();
}

void TFormConfigHw::LoadCanPp(const CanPpSettings &pp) {
  Loading = true;
  // A port index outside the list shows Auto.
  ComboBoxPort->setCurrentIndex(pp.Port >= 0 && pp.Port < ComboBoxPort->count() ? pp.Port : 0);
  // Only the low 16 bits are shown, e.g. IoAddr 0x10378 shows as "0x0378".
  EditBaseAddr->SetValue(Hex4(pp.IoAddr & 0xFFFF));
  EditEcrAddr->SetValue(Hex4(pp.IoAddrECP & 0xFFFF));
  // Without user addresses the base shows the port's default; the IRQ below still shows the
  // stored value.
  if (!pp.IoUserFlag) ComboBoxPortChange();
  // IRQ 0 shows Auto, and a number with no list entry gives -1, which also ends on Auto; e.g. IRQ
  // 7 selects index 6.
  const int irq = pp.IrqNr == 0 ? 0 : ComboBoxIrq->findText(QString::number(pp.IrqNr));
  ComboBoxIrq->setCurrentIndex(irq < 0 ? 0 : irq);
  ComboBoxMode->setCurrentIndex(ModeIndexOf(pp.Mode));
  // An out-of-range stored rate shows index 0, "10k".
  ComboBoxBaudrate->setCurrentIndex(pp.Baudrate >= 0 && pp.Baudrate < ComboBoxBaudrate->count() ? pp.Baudrate
                                                                                                : 0);
  CheckBoxUserPort->setChecked(pp.IoUserFlag != 0);
  // Called directly because toggled fires only on a change, and the enabled states must match even
  // when the box was already in the loaded state.
  CheckBoxUserPortClick();
  CheckBoxPpEnabled->setChecked(pp.Enabled);
  Loading = false;
}

void TFormConfigHw::StoreCanPp(CanPpSettings &pp) const {
  pp.Port = ComboBoxPort->currentIndex();
  // The edit's value is truncated to an integer and kept to 16 bits, as it is shown.
  pp.IoAddr = int32_t(EditBaseAddr->Value()) & 0xFFFF;
  pp.IoAddrECP = int32_t(EditEcrAddr->Value()) & 0xFFFF;
  // Index 0 (Auto) stores 0; otherwise the entry's text is the IRQ number.
  pp.IrqNr = ComboBoxIrq->currentIndex() <= 0 ? 0 : ComboBoxIrq->currentText().toInt();
  pp.Mode = ModeOfIndex(ComboBoxMode->currentIndex());
  pp.Baudrate = ComboBoxBaudrate->currentIndex();
  pp.IoUserFlag = CheckBoxUserPort->isChecked() ? 1 : 0;
  pp.Enabled = CheckBoxPpEnabled->isChecked();
}

void TFormConfigHw::ComboBoxPortChange() {
  const int i = ComboBoxPort->currentIndex();
  // Guards the table lookup against an index without a default, e.g. -1 for an empty selection.
  if (i < 0 || i >= int(std::size(PortDefaults))) return;
  ComboBoxIrq->setCurrentIndex(
      qMax(0, ComboBoxIrq->findText(i == 0 ? tr("Auto") : QString::fromLatin1(PortDefaults[i].Irq))));
  EditBaseAddr->SetValue(Hex4(PortDefaults[i].Base));
}

void TFormConfigHw::CheckBoxUserPortClick() {
  const bool user = CheckBoxUserPort->isChecked();
  // The children are enabled explicitly as well; with user addresses the port choice is disabled,
  // since the addresses replace its defaults.
  for (QWidget *w : PanelUserPort->findChildren<QWidget *>())
    w->setEnabled(user);
  PanelUserPort->setEnabled(user);
  LabelPort->setEnabled(!user);
  ComboBoxPort->setEnabled(!user);
}

void TFormConfigHw::TimerUpdateControlsTimer() {
  for (TFrameCanUsb *f : FrameCanUsb)
    f->UpdateState(false);
}

void TFormConfigHw::IdentifyBusy(bool busy) {
  // A counter rather than a flag, because several frames can identify at once; OK and Cancel come
  // back only when all have finished.
  IdentifyRunning += busy ? 1 : -1;
  ButtonOk->setEnabled(IdentifyRunning == 0);
  ButtonCancel->setEnabled(IdentifyRunning == 0);
}

void TFormConfigHw::ButtonOkClick() {
  const QString chosen = ChosenLanguage();
  // The restart notice and the ini write happen only when the choice differs from the one in
  // effect.
  if (chosen != StartLanguage) {
    AppMessageBox(tr("To change the language please restart the application !"), MbOk);
    StartLanguage = chosen;
    // Kept at once, so the next start uses it however this one ends.
    const DAppPar store(IniFile.toStdString(), false);
    store.WriteIniInt(FormSection, "RbtnLanguageDefault", RbtnLanguageDefault->isChecked() ? 1 : 0);
    store.WriteIniInt(FormSection, "RbtnLanguageEn", RbtnLanguageEn->isChecked() ? 1 : 0);
    store.WriteIniInt(FormSection, "RbtnLanguageDe", RbtnLanguageDe->isChecked() ? 1 : 0);
  }
  // done may still refuse to close on an input error, but the language has already been written.
  done(QDialog::Accepted);
}

void TFormConfigHw::ButtonCancelClick() {
  done(QDialog::Rejected);
}

bool TFormConfigHw::FormCloseQuery() {
  // Checked first without a message; on an error the parallel-port page is brought up before the
  // error is reported, so the faulty edit is visible when it gets the focus.
  if (FindEditError(PanelUserPort, false)) {
    SelectPage(PageCanPp);
    TreeViewSelect->setFocus();
    FindEditError(PanelUserPort, true);
    return false;
  }
  // Only here do the pages reach the caller's parameters; Cancel leaves them untouched.
  if (Settings) {
    for (int i = 0; i < CanUsbCount; ++i)
      FrameCanUsb[i]->Store(Settings->CanUsb[i]);
    StoreCanPp(Settings->CanPp);
    FrameComParDefault->Store(Settings->Serial);
    StoreCanLinux(*Settings);
  }
  return true;
}

void TFormConfigHw::done(int result) {
  // An identification in progress holds the adapter table; the dialog waits for it.
  if (IdentifyRunning > 0) return;
  if (result == QDialog::Accepted) {
    // A failed check keeps the dialog open with the user's edits.
    if (!FormCloseQuery()) return;
  } else {
    // Edits of the other pages are dropped anyway: every showing loads them again.
    SetLanguageButtons(StartLanguage);
  }
  // The timer is stopped before closing, so no frame update runs after the dialog has finished.
  TimerUpdateControls->stop();
  QDialog::done(result);
}
