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
const char *const CanRates[] = {"10k", "20k", "50k", "100k", "125k", "250k", "500k", "800k", "1M"};

// Port defaults of the parallel-port list: IRQ text and base address per entry.
struct PortDefault {
  const char *Irq;
  int Base;
};
constexpr PortDefault PortDefaults[] = {{"Auto", 0x0000}, {"7", 0x0378}, {"5", 0x0278}, {"7", 0x03BC}};

// Mode list "Auto", "SPP", "EPP", "PS2" against the stored 3 (detect), 0, 1, 2.
int ModeIndexOf(int stored) {
  return stored >= 0 && stored <= 2 ? stored + 1 : 0;
}
int ModeOfIndex(int index) {
  return index >= 1 && index <= 3 ? index - 1 : 3;
}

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
  auto *root = new QTreeWidgetItem(TreeViewSelect, QStringList{QStringLiteral("Vexo")});
  new QTreeWidgetItem(root, QStringList{tr("CAN - USB")});
  new QTreeWidgetItem(root, QStringList{tr("CAN parallel port")});
  new QTreeWidgetItem(root, QStringList{tr("Serial port")});
  // Where the parallel-port adapter is not offered, its node goes; the serial page stays page 3.
  if (Is64BitWindows()) delete root->child(2);
  TreeViewSelect->expandAll();

  PageControl = new QStackedWidget(this);
  PageControl->addWidget(CreateAppPage());
  PageControl->addWidget(CreateCanUsbPage());
  PageControl->addWidget(CreateCanPpPage());
  PageControl->addWidget(CreateSerialPage());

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
    int page = item == root ? 0 : root->indexOfChild(item) + 1;
    if (Is64BitWindows() && page == 2) page = PageSerial;
    if (page >= 0 && page < PageControl->count()) PageControl->setCurrentIndex(page);
  });
  TreeViewSelect->setCurrentItem(root);

  TimerUpdateControls = new QTimer(this);
  TimerUpdateControls->setInterval(500);
  connect(TimerUpdateControls, &QTimer::timeout, this, &TFormConfigHw::TimerUpdateControlsTimer);

  // The language radio buttons and the position of the last run.
  StartLanguage = vexo::ReadLanguageChoice(IniFile);
  SetLanguageButtons(StartLanguage);
  const DAppPar store(IniFile.toStdString(), false);
  const QByteArray geometry =
      QByteArray::fromBase64(QByteArray::fromStdString(store.ReadIniString(FormSection, "Geometry", "")));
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
  for (int i = 0; i < CanUsbCount; ++i) {
    FrameCanUsb[i] = new TFrameCanUsb(i, rows);
    FrameCanUsb[i]->OnIdentifyBusy = [this](bool busy) { IdentifyBusy(busy); };
    rl->addWidget(FrameCanUsb[i]);
  }
  rl->addStretch(1);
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
  for (int irq = 2; irq <= 15; ++irq)
    ComboBoxIrq->addItem(QString::number(irq));
  form->addRow(tr("IRQ"), ComboBoxIrq);
  ComboBoxMode = new QComboBox(page);
  ComboBoxMode->addItems({tr("Auto"), QStringLiteral("SPP"), QStringLiteral("EPP"), QStringLiteral("PS2")});
  form->addRow(tr("Mode"), ComboBoxMode);
  ComboBoxBaudrate = new QComboBox(page);
  for (const char *rate : CanRates)
    ComboBoxBaudrate->addItem(QString::fromLatin1(rate));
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
  v->addStretch(1);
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

void TFormConfigHw::SetCanUsbManager(TDmoInterfCanUsb *manager) {
  Manager = manager;
  for (TFrameCanUsb *f : FrameCanUsb)
    f->SetManager(manager);
}

QString TFormConfigHw::ChosenLanguage() const {
  if (RbtnLanguageEn->isChecked()) return QStringLiteral("en");
  if (RbtnLanguageDe->isChecked()) return QStringLiteral("de");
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
  if (Is64BitWindows() && page == PageSerial) node = 2;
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
  Settings = &settings;
  show();
}

void TFormConfigHw::showEvent(QShowEvent *event) {
  QDialog::showEvent(event);
  if (!event->spontaneous()) FormShow();
  WasShown = true;
}

void TFormConfigHw::hideEvent(QHideEvent *event) {
  TimerUpdateControls->stop();
  QDialog::hideEvent(event);
}

void TFormConfigHw::FormShow() {
  if (Settings) {
    for (int i = 0; i < CanUsbCount; ++i)
      FrameCanUsb[i]->Load(Settings->CanUsb[i]);
    LoadCanPp(Settings->CanPp);
    FrameComParDefault->Load(Settings->Serial);
  }
  for (TFrameCanUsb *f : FrameCanUsb)
    f->UpdateState(true);
  if (PreselectPage >= 0) {
    SelectPage(PreselectPage);
    TreeViewSelect->setFocus();
    PreselectPage = -1;
  }
  TimerUpdateControls->start();
}

void TFormConfigHw::LoadCanPp(const CanPpSettings &pp) {
  Loading = true;
  ComboBoxPort->setCurrentIndex(pp.Port >= 0 && pp.Port < ComboBoxPort->count() ? pp.Port : 0);
  EditBaseAddr->SetValue(Hex4(pp.IoAddr & 0xFFFF));
  EditEcrAddr->SetValue(Hex4(pp.IoAddrECP & 0xFFFF));
  // Without user addresses the base shows the port's default; the IRQ below still shows the
  // stored value.
  if (!pp.IoUserFlag) ComboBoxPortChange();
  const int irq = pp.IrqNr == 0 ? 0 : ComboBoxIrq->findText(QString::number(pp.IrqNr));
  ComboBoxIrq->setCurrentIndex(irq < 0 ? 0 : irq);
  ComboBoxMode->setCurrentIndex(ModeIndexOf(pp.Mode));
  ComboBoxBaudrate->setCurrentIndex(pp.Baudrate >= 0 && pp.Baudrate < ComboBoxBaudrate->count() ? pp.Baudrate
                                                                                                : 0);
  CheckBoxUserPort->setChecked(pp.IoUserFlag != 0);
  CheckBoxUserPortClick();
  Loading = false;
}

void TFormConfigHw::StoreCanPp(CanPpSettings &pp) const {
  pp.Port = ComboBoxPort->currentIndex();
  pp.IoAddr = int32_t(EditBaseAddr->Value()) & 0xFFFF;
  pp.IoAddrECP = int32_t(EditEcrAddr->Value()) & 0xFFFF;
  pp.IrqNr = ComboBoxIrq->currentIndex() <= 0 ? 0 : ComboBoxIrq->currentText().toInt();
  pp.Mode = ModeOfIndex(ComboBoxMode->currentIndex());
  pp.Baudrate = ComboBoxBaudrate->currentIndex();
  pp.IoUserFlag = CheckBoxUserPort->isChecked() ? 1 : 0;
}

void TFormConfigHw::ComboBoxPortChange() {
  const int i = ComboBoxPort->currentIndex();
  if (i < 0 || i >= int(std::size(PortDefaults))) return;
  ComboBoxIrq->setCurrentIndex(
      qMax(0, ComboBoxIrq->findText(i == 0 ? tr("Auto") : QString::fromLatin1(PortDefaults[i].Irq))));
  EditBaseAddr->SetValue(Hex4(PortDefaults[i].Base));
}

void TFormConfigHw::CheckBoxUserPortClick() {
  const bool user = CheckBoxUserPort->isChecked();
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
  IdentifyRunning += busy ? 1 : -1;
  ButtonOk->setEnabled(IdentifyRunning == 0);
  ButtonCancel->setEnabled(IdentifyRunning == 0);
}

void TFormConfigHw::ButtonOkClick() {
  const QString chosen = ChosenLanguage();
  if (chosen != StartLanguage) {
    AppMessageBox(tr("To change the language please restart the application !"), MbOk);
    StartLanguage = chosen;
    // Kept at once, so the next start uses it however this one ends.
    const DAppPar store(IniFile.toStdString(), false);
    store.WriteIniInt(FormSection, "RbtnLanguageDefault", RbtnLanguageDefault->isChecked() ? 1 : 0);
    store.WriteIniInt(FormSection, "RbtnLanguageEn", RbtnLanguageEn->isChecked() ? 1 : 0);
    store.WriteIniInt(FormSection, "RbtnLanguageDe", RbtnLanguageDe->isChecked() ? 1 : 0);
  }
  done(QDialog::Accepted);
}

void TFormConfigHw::ButtonCancelClick() {
  done(QDialog::Rejected);
}

bool TFormConfigHw::FormCloseQuery() {
  if (FindEditError(PanelUserPort, false)) {
    SelectPage(PageCanPp);
    TreeViewSelect->setFocus();
    FindEditError(PanelUserPort, true);
    return false;
  }
  if (Settings) {
    for (int i = 0; i < CanUsbCount; ++i)
      FrameCanUsb[i]->Store(Settings->CanUsb[i]);
    StoreCanPp(Settings->CanPp);
    FrameComParDefault->Store(Settings->Serial);
  }
  return true;
}

void TFormConfigHw::done(int result) {
  // An identification in progress holds the adapter table; the dialog waits for it.
  if (IdentifyRunning > 0) return;
  if (result == QDialog::Accepted) {
    if (!FormCloseQuery()) return;
  } else {
    // Edits of the other pages are dropped anyway: every showing loads them again.
    SetLanguageButtons(StartLanguage);
  }
  TimerUpdateControls->stop();
  QDialog::done(result);
}
