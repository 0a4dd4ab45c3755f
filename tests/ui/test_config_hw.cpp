// The hardware configuration dialog: loading and storing each page, validation that keeps the
// dialog open, the language choice, the adapter rows against simulated adapters, and the control
// center's applying flow on the simulated bench.
#include "base/App_par.h"
#include "comm/Dmo_com_asi.h"
#include "comm/Dmo_com_server_aipc.h"
#include "config/Form_config_hw.h"
#include "config/Frame_can_usb.h"
#include "config/Frame_com_par.h"
#include "controls/App_gui_util.h"
#include "controls/Dx_edit.h"
#include "core/App_cmd_line.h"
#include "core/App_core.h"
#include "core/App_stack.h"
#include "shell/App_startup.h"
#include "shell/Form_control_center.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest>

namespace {

// Drives the hardware configuration dialog, its serial-port frame and the control center under
// QtTest. A message-box handler installed once in initTestCase records every box into Boxes and
// answers OK, so validation errors and the language notice are counted instead of blocking. Each
// test starts without a settings file, because init deletes it from the shared temporary
// directory. Modal showings are driven through WhenShown, which queues the user's actions before
// the call that opens the dialog. The adapter tests build a simulated bench through DAppStack,
// start a USB manager over it and compare each dialog row's colour, hint and buttons with the
// adapters' states.
struct Box {
  QString Title, Text;
  unsigned Flags;
};

} // namespace

class TestConfigHw : public QObject {
  Q_OBJECT

  QTemporaryDir Dir;
  // Every message box shown during the current test, in order. init clears it, so a check such as
  // Boxes.size() == 1 counts one test's boxes only.
  QList<Box> Boxes;

  // The settings path shared by every dialog and DAppPar in a test. init removes this file, so
  // each test starts from defaults and not from an earlier test's saved values.
  QString Ini() const { return Dir.filePath("vexo.ini"); }

  // Runs `act` on the dialog once the modal loop is up.
  static void WhenShown(TFormConfigHw &dlg, std::function<void()> act) {
    // A zero-delay single shot fires only once an event loop runs, which here is the modal loop
    // opened by the call that follows WhenShown. The timer uses dlg as its context, so it is
    // dropped if the dialog is destroyed first. The lambda holds dlg by reference, so the dialog
    // must outlive the call.
    QTimer::singleShot(0, &dlg, [&dlg, act] {
      // Polls with event processing until the dialog reports visible, because the loop may start
      // before the dialog is shown. On timeout the macro returns from this lambda, and act never
      // runs.
      QTRY_VERIFY(dlg.isVisible());
      act();
    });
  }

  // What the user types replaces the entry's text.
  static void Type(QLineEdit *edit, const QString &text) {
    // Selecting all first makes the keys replace the text rather than insert at the cursor.
    // keyClicks sends real key events, so the entry's signals see the input as a user's.
    edit->selectAll();
    QTest::keyClicks(edit, text);
  }

  static QByteArray ReadFile(const QString &name) {
    QFile f(name);
    // A missing or unreadable file yields an empty array, so a before-and-after comparison still
    // works when no file existed yet.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }

  // Copies the status pane's texts in order, so a test can cut off the lines that were added after
  // a count taken earlier.
  static QStringList StatusLines(TFormControlCenter &cc) {
    QStringList lines;
    for (int i = 0; i < cc.StatusList()->count(); ++i)
      lines << cc.StatusList()->item(i)->text();
    return lines;
  }

private slots:
  void initTestCase() {
    QVERIFY(Dir.isValid());
    // Installed once for the whole run. Every box is recorded and answered with IdOk, so no test
    // ever waits on a message box.
    vexo::SetMessageBoxHandler([this](const QString &title, const QString &text, unsigned flags) {
      Boxes.append({title, text, flags});
      return int(IdOk);
    });
  }
  void init() {
    Boxes.clear();
    QFile::remove(Ini());
  }

  // Each row gives the ports the lister reports and the stored name, number and rate. It then
  // gives what the frame shows, whether it is enabled, and the name and number that Store writes
  // back.
  void serialFrameKeepsTheConfiguredPort_data() {
    QTest::addColumn<QStringList>("ports");
    QTest::addColumn<QString>("portName");
    QTest::addColumn<int>("comNr");
    QTest::addColumn<int>("baud");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("rate");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<QString>("storedName");
    QTest::addColumn<int>("storedNr");
    const QStringList two{"/dev/ttyS0", "/dev/ttyUSB0"};
    // A configured name that the lister does not report stays selected with a marker suffix, and
    // it is stored back unchanged together with its number.
    QTest::newRow("configured pty not listed: kept, marked")
        << two << "/dev/pts/7" << 3 << 115200 << "/dev/pts/7 (not present)"
        << "115200" << true << "/dev/pts/7" << 3;
    QTest::newRow("listed device") << two << "/dev/ttyUSB0" << 3 << 9600 << "/dev/ttyUSB0"
                                   << "9600" << true << "/dev/ttyUSB0" << 3;
    // With an empty name, ComNr 1 selects /dev/ttyS0, so the number maps to the ttyS index plus
    // one. The stored name stays empty, so the settings keep their number-only form.
    QTest::newRow("number only, listed: spelling kept") << two << "" << 1 << 38400 << "/dev/ttyS0"
                                                        << "38400" << true << "" << 1;
    // ComNr 5 would be /dev/ttyS4, which is not listed, so the first port is shown and its name is
    // stored while the number 5 is kept. A rate of 12345 is not in the list, so 38400 is shown.
    QTest::newRow("number only, gone: first port, rate not listed: 38400")
        << QStringList{"/dev/ttyUSB0", "/dev/ttyS0"} << "" << 5 << 12345 << "/dev/ttyUSB0"
        << "38400" << true << "/dev/ttyUSB0" << 5;
    // With no port to choose, the frame and its checkbox are disabled. Store then writes an empty
    // name, number 0 and Enabled 0.
    QTest::newRow("no port at all") << QStringList{} << "" << 3 << 9600 << ""
                                    << "9600" << false << "" << 0;
  }
  void serialFrameKeepsTheConfiguredPort() {
    QFETCH(QStringList, ports);
    QFETCH(QString, portName);
    QFETCH(int, comNr);
    QFETCH(int, baud);
    QFETCH(QString, shown);
    QFETCH(QString, rate);
    QFETCH(bool, enabled);
    QFETCH(QString, storedName);
    QFETCH(int, storedNr);
    TFrameComPar frame;
    // Set before Load, so the list that Load offers comes from this row and not from the machine's
    // ports.
    frame.SetPortLister([ports] { return ports; });
    DAppPar par(Ini().toStdString(), false);
    par.Serial.PortName = portName.toStdString();
    par.Serial.ComNr = comNr;
    par.Serial.Baudrate = baud;
    par.Serial.Enabled = 1;
    frame.Load(par.Serial);
    QCOMPARE(frame.ComboBoxComPort->currentText(), shown);
    QCOMPARE(frame.ComboBoxBaudrate->currentText(), rate);
    // The rate list has 12 entries in every row, including rows whose stored rate is not one of
    // them.
    QCOMPARE(frame.ComboBoxBaudrate->count(), 12);
    QCOMPARE(frame.isEnabled(), enabled);
    QCOMPARE(frame.CheckBoxEnabled->isChecked(), enabled);
    // Store writes into a copy of the loaded settings, so a field the frame does not show keeps
    // its loaded value.
    SerialSettings stored = par.Serial;
    frame.Store(stored);
    QCOMPARE(QString::fromStdString(stored.PortName), storedName);
    QCOMPARE(stored.ComNr, storedNr);
    QCOMPARE(stored.Enabled, enabled ? 1 : 0);
  }

  // Picking /dev/ttyS3 must set ComNr to 4. The number follows the ttyS index plus one, as with
  // ttyS0 and ComNr 1 in the rows above.
  void choosingATtySPortKeepsComNrInStep() {
    TFrameComPar frame;
    frame.SetPortLister([] { return QStringList{"/dev/ttyUSB0", "/dev/ttyS3"}; });
    SerialSettings s = DAppPar(Ini().toStdString(), false).Serial;
    s.PortName = "/dev/ttyUSB0";
    s.ComNr = 1;
    frame.Load(s);
    frame.ComboBoxComPort->setCurrentIndex(1);
    frame.Store(s);
    QCOMPARE(s.PortName, std::string("/dev/ttyS3"));
    QCOMPARE(s.ComNr, 4);
  }

  void parallelPortPage() {
    TFormConfigHw dlg(Ini());
    DAppPar par(Ini().toStdString(), false);
    par.CanPp.Port = 2;
    par.CanPp.IoUserFlag = 0;
    par.CanPp.IoAddr = 0x1234; // not user-specific: the port's default is shown instead
    par.CanPp.IrqNr = 0;
    par.CanPp.Mode = 1;
    par.CanPp.Baudrate = 7;
    par.CanPp.Enabled = true;
    dlg.Open(par);
    QVERIFY(dlg.CheckBoxPpEnabled->isChecked());
    QCOMPARE(dlg.EditBaseAddr->text(), QString("0x0278"));
    QCOMPARE(dlg.ComboBoxIrq->currentText(), QString("Auto")); // the stored IRQ, not the port's
    QCOMPARE(dlg.ComboBoxMode->currentText(), QString("EPP"));
    QVERIFY(dlg.ComboBoxPort->isEnabled());
    QVERIFY(!dlg.EditBaseAddr->isEnabled());

    // Port defaults follow the chosen port.
    dlg.ComboBoxPort->setCurrentIndex(3);
    QCOMPARE(dlg.ComboBoxIrq->currentText(), QString("7"));
    QCOMPARE(dlg.EditBaseAddr->text(), QString("0x03BC"));
    dlg.ComboBoxPort->setCurrentIndex(2);
    QCOMPARE(dlg.ComboBoxIrq->currentText(), QString("5"));
    QCOMPARE(dlg.EditBaseAddr->text(), QString("0x0278"));

    // User addresses: the port list gives way to the address entries.
    dlg.CheckBoxUserPort->setChecked(true);
    QVERIFY(!dlg.ComboBoxPort->isEnabled());
    QVERIFY(!dlg.LabelPort->isEnabled());
    QVERIFY(dlg.EditBaseAddr->isEnabled() && dlg.EditEcrAddr->isEnabled());

    // Out of range: the dialog stays open on this page and says which text is wrong.
    dlg.SelectPage(TFormConfigHw::PageApp);
    Type(dlg.EditBaseAddr, "0x10000");
    dlg.ButtonOk->click();
    QVERIFY(dlg.isVisible());
    QCOMPARE(dlg.CurrentPage(), int(TFormConfigHw::PageCanPp));
    QCOMPARE(Boxes.size(), 1);
    QCOMPARE(Boxes[0].Text, QString("Value \"0x10000\" is out of range."));
    QVERIFY(Boxes[0].Title.contains("Input Error"));
    // A failed check leaves par untouched, so the caller never holds a half-stored page.
    QCOMPARE(par.CanPp.IoAddr, 0x1234); // nothing stored
    // Text that is not a number gets the syntax message instead of the range message.
    Type(dlg.EditBaseAddr, "12G");
    dlg.ButtonOk->click();
    QVERIFY(dlg.isVisible());
    QCOMPARE(Boxes.last().Text, QString("Bad syntax.\n\nCan't convert \"12G\" to a value."));

    Type(dlg.EditBaseAddr, "0x300");
    Type(dlg.EditEcrAddr, "0x0700");
    dlg.ComboBoxIrq->setCurrentText("11");
    dlg.ComboBoxMode->setCurrentIndex(0); // "Auto" is stored as 3
    dlg.CheckBoxPpEnabled->setChecked(false);
    dlg.ButtonOk->click();
    QVERIFY(!dlg.isVisible());
    QCOMPARE(dlg.result(), int(QDialog::Accepted));
    QCOMPARE(par.CanPp.IoAddr, 0x300);
    QCOMPARE(par.CanPp.IoAddrECP, 0x700);
    QCOMPARE(par.CanPp.IrqNr, 11);
    QCOMPARE(par.CanPp.Mode, 3);
    // Port comes back as 2, the index chosen last before user addresses were switched on. The baud
    // rate was never touched and stays at the loaded 7.
    QCOMPARE(par.CanPp.Port, 2);
    QCOMPARE(par.CanPp.Baudrate, 7);
    // IoUserFlag is 1 because the user-address checkbox was checked at OK.
    QCOMPARE(par.CanPp.IoUserFlag, 1);
    QVERIFY(!par.CanPp.Enabled);
  }

  void linuxCanPage() {
    TFormConfigHw dlg(Ini());
    // The lister gets the driver and the configured device. It reports one slcan device or two
    // SocketCAN interfaces, and it appends /dev/ttyACM3 with its last field false when that device
    // is configured.
    dlg.LinuxDeviceLister = [](const std::string &driver, const std::string &configured) {
      std::vector<DxCanLinuxDevice> list;
      if (driver == "slcan")
        list = {{"/dev/ttyACM0", "", true}};
      else
        list = {{"can0", "up", true}, {"can1", "down", true}};
      if (configured == "/dev/ttyACM3") list.push_back({configured, "", false});
      return list;
    };
    DAppPar par(Ini().toStdString(), false);
    par.CanLinux = {true, "slcan", "/dev/ttyACM3", 83, 0, 921600, 1, 1, 200, 200};
    par.ActiveCanInterface = "linux";
    dlg.Open(par);
    dlg.SelectPage(TFormConfigHw::PageCanLinux);
    QCOMPARE(dlg.CurrentPage(), int(TFormConfigHw::PageCanLinux));
    // The configured adapter is unplugged: kept, and marked.
    QCOMPARE(dlg.ComboBoxLinuxDevice->currentText(), QString("/dev/ttyACM3 (not present)"));
    // There are two entries: the listed /dev/ttyACM0 and the configured device that the lister
    // appended.
    QCOMPARE(dlg.ComboBoxLinuxDevice->count(), 2);
    QCOMPARE(dlg.ComboBoxLinuxBitrate->currentText(), QString("83"));
    QCOMPARE(dlg.ComboBoxFlowControl->currentText(), QString("RTS/CTS"));
    QVERIFY(dlg.PanelSlcan->isEnabled());
    QCOMPARE(dlg.ComboBoxActiveInterface->currentData().toString(), QString("linux"));

    // SocketCAN lists the network interfaces with their state; the serial-line settings rest.
    dlg.ComboBoxLinuxDriver->setCurrentIndex(0);
    QVERIFY(!dlg.PanelSlcan->isEnabled());
    QCOMPARE(dlg.ComboBoxLinuxDevice->itemText(0), QString("can0 (up)"));
    QCOMPARE(dlg.ComboBoxLinuxDevice->itemText(1), QString("can1 (down)"));
    dlg.ComboBoxLinuxDevice->setCurrentIndex(1);
    dlg.ComboBoxLinuxBitrate->setCurrentText("500");
    dlg.CheckBoxLinuxListenOnly->setChecked(true);
    // Index 0 of the active-interface choice is stored as an empty ActiveCanInterface.
    dlg.ComboBoxActiveInterface->setCurrentIndex(0);
    dlg.ButtonOk->click();
    QCOMPARE(dlg.result(), int(QDialog::Accepted));
    QCOMPARE(par.CanLinux.Driver, std::string("socketcan"));
    QCOMPARE(par.CanLinux.Device, std::string("can1"));
    QCOMPARE(par.CanLinux.Bitrate, 500);
    QCOMPARE(par.CanLinux.ListenOnly, 1);
    // TtyBaudrate keeps 921600 even though the serial-line panel was disabled, so switching the
    // driver does not clear the slcan settings.
    QCOMPARE(par.CanLinux.TtyBaudrate, 921600);
    QCOMPARE(par.ActiveCanInterface, std::string());

    // A device typed in is taken as typed.
    dlg.Open(par);
    dlg.ComboBoxLinuxDevice->setCurrentText("vcan0");
    dlg.ButtonOk->click();
    QCOMPARE(par.CanLinux.Device, std::string("vcan0"));
  }

  void preselectedPageAndTree() {
    TFormConfigHw dlg(Ini());
    // The tree has one top-level item, and it has four children.
    QCOMPARE(dlg.TreeViewSelect->topLevelItem(0)->text(0), QString("Vexo"));
    QCOMPARE(dlg.TreeViewSelect->topLevelItem(0)->childCount(), 4);
    DAppPar par(Ini().toStdString(), false);
    // The preselection applies to the next Open only. The second Open below follows SelectPage
    // instead.
    dlg.PreselectCanPage();
    dlg.Open(par);
    QCOMPARE(dlg.CurrentPage(), int(TFormConfigHw::PageCanPp));
    dlg.ButtonCancel->click();
    dlg.SelectPage(TFormConfigHw::PageSerial);
    dlg.Open(par); // the preselection was for one showing only
    QCOMPARE(dlg.CurrentPage(), int(TFormConfigHw::PageSerial));
    dlg.ButtonCancel->click();
  }

  void languageMessageOnceAndCancelRestores() {
    DAppPar par(Ini().toStdString(), false);
    const QString restart = "To change the language please restart the application !";
    {
      TFormConfigHw dlg(Ini());
      // With no settings file, the default-language button starts checked.
      QVERIFY(dlg.RbtnLanguageDefault->isChecked());
      dlg.Open(par);
      dlg.RbtnLanguageDe->setChecked(true);
      dlg.ButtonOk->click();
      QCOMPARE(Boxes.size(), 1);
      QCOMPARE(Boxes[0].Text, restart);
      QCOMPARE(Boxes[0].Flags & 0xF0u, 0u); // no icon
      // A second OK with the language unchanged since the last OK shows no message.
      dlg.Open(par);
      dlg.ButtonOk->click();
      QCOMPARE(Boxes.size(), 1); // no change since: no message
      // Cancel brings back the choice made when the dialog opened (de) and shows no box.
      dlg.Open(par);
      dlg.RbtnLanguageEn->setChecked(true);
      dlg.ButtonCancel->click();
      QVERIFY(dlg.RbtnLanguageDe->isChecked());
      QCOMPARE(Boxes.size(), 1);
    }
    // The next start uses the choice.
    QCOMPARE(vexo::ReadLanguageChoice(Ini()), QString("de"));
    TFormConfigHw again(Ini());
    QVERIFY(again.RbtnLanguageDe->isChecked());
    QCOMPARE(again.LanguageAtStart(), QString("de"));
  }

  void adapterRowsShowTheLiveState() {
    DAppPar par(Ini().toStdString(), false);
    par.UsbDriver = "sim";
    for (int i = 0; i < CanUsbCount; ++i)
      par.CanUsb[i].Enabled = i == 0 || i == 1 || i == 3;
    par.CanUsb[1].Baudrate = 6;
    par.CanUsb[3].Baudrate = 42; // beyond the list
    DAppStack stack(par);
    QCOMPARE(stack.LoadBenchText("[Bench]\nAdapters=4\n"), 0);
    // Another holder of adapter 4's only handle: its connection fails.
    std::unique_ptr<D2xxDevice> held;
    // This opens adapter 4's only handle first, so the manager's own open fails and that row
    // reports an error. held keeps the handle open until the test ends.
    QCOMPARE(stack.Bench()->Driver()->OpenBySerialNumber(stack.Bench()->Adapters()[3]->SerialNumber(), held),
             int(D2xxOk));
    TDmoInterfCanUsb &usb = stack.CreateUsbManager();
    usb.Timing = DxUsbTimingNoPauses();
    usb.Init();

    TFormConfigHw dlg(Ini());
    // Without a manager every row is "not connected".
    dlg.Open(par);
    for (TFrameCanUsb *f : dlg.FrameCanUsb) {
      QCOMPARE(f->PnlStatus->toolTip(), QString("not connected"));
      QVERIFY(!f->BtnIdentify->isEnabled());
    }
    dlg.ButtonCancel->click();

    // With a manager set, Open reads each row's live state from it.
    dlg.SetCanUsbManager(&usb);
    dlg.Open(par);
    // Rows without a live state use the palette's button colour, so the expected colour follows
    // the style instead of a fixed value.
    const QColor face = dlg.palette().color(QPalette::Button);
    struct Expect {
      QColor Colour;
      QString Hint;
      bool Identify;
    };
    auto check = [&](int row, const Expect &e) {
      TFrameCanUsb *f = dlg.FrameCanUsb[row];
      QCOMPARE(f->StatusColour(), e.Colour);
      QCOMPARE(f->PnlStatus->toolTip(), e.Hint);
      QCOMPARE(f->BtnIdentify->isEnabled(), e.Identify);
    };
    check(0, {QColor(0, 255, 0), "connected and ok", true});
    check(1, {QColor(0, 255, 0), "connected and ok", true});
    check(2, {face, "not connected", false}); // present, not enabled
    QCOMPARE(dlg.FrameCanUsb[3]->StatusColour(), QColor(255, 0, 0));
    // Only the prefix is compared, because the hint carries the failed open's negative code after
    // it.
    QVERIFY(dlg.FrameCanUsb[3]->PnlStatus->toolTip().startsWith("error: -"));
    check(4, {face, "not connected", false}); // no adapter
    QCOMPARE(dlg.FrameCanUsb[0]->LblNr->text(), QString("1"));
    QVERIFY(!dlg.FrameCanUsb[0]->LblDescription->text().isEmpty());
    QCOMPARE(dlg.FrameCanUsb[1]->CbxBaudrate->currentText(), QString("500k"));
    QCOMPARE(dlg.FrameCanUsb[3]->CbxBaudrate->currentText(), QString("10k")); // beyond the list

    // Unplugged while the dialog shows: the next refresh says so.
    stack.Bench()->Adapters()[1]->Unplug();
    // The manager notices the unplug only in its connection check, and the dialog only on its own
    // timer tick. Both are called directly, so the test needs no waiting.
    usb.TimerCheckConnections();
    dlg.TimerUpdateControlsTimer();
    QCOMPARE(dlg.FrameCanUsb[1]->StatusColour(), QColor(255, 255, 0));
    QCOMPARE(dlg.FrameCanUsb[1]->PnlStatus->toolTip(), QString("connection lost"));

    // Identify: the adapter runs its pattern; the dialog cannot close meanwhile.
    bool closable = true;
    // The manager calls IdentifyDelay between pattern steps. closable becomes false if OK was
    // disabled at any step.
    usb.IdentifyDelay = [&](int) { closable = closable && dlg.ButtonOk->isEnabled(); };
    auto &fw = stack.Bench()->Adapters()[0]->Firmware();
    dlg.FrameCanUsb[0]->BtnIdentify->click();
    // The pattern wrote 20 times and left the indicator off. Afterwards Identify and OK are
    // enabled again, so the lock lasts only while the pattern runs.
    QCOMPARE(fw.IdentifyPatternWrites(), 20);
    QVERIFY(!fw.IdentifyOn());
    QVERIFY(!closable);
    QVERIFY(dlg.FrameCanUsb[0]->BtnIdentify->isEnabled());
    QVERIFY(dlg.ButtonOk->isEnabled());

    // OK stores each row's rate and enable setting.
    dlg.FrameCanUsb[2]->ChkEnabled->setChecked(true);
    // Index 8 is stored as Baudrate 8, so a row stores its list index.
    dlg.FrameCanUsb[2]->CbxBaudrate->setCurrentIndex(8);
    dlg.ButtonOk->click();
    QVERIFY(par.CanUsb[2].Enabled);
    QCOMPARE(par.CanUsb[2].Baudrate, 8);
    // Row 4's rate of 42 is beyond the list. It was shown as 10k and is stored as index 0 at OK.
    QCOMPARE(par.CanUsb[3].Baudrate, 0);
    dlg.SetCanUsbManager(nullptr);
  }

  void applyingTheConfigurationReopensTheInterfaces() {
    // A bench with one adapter and no serial device: the serial port is the settings' own.
    const QString bench = Dir.filePath("bench.ini");
    QFile b(bench);
    QVERIFY(b.open(QIODevice::WriteOnly));
    b.write("[Bench]\nAdapters=1\n");
    b.close();
    // Set before the startup registry runs, so the AIPC socket goes into the temporary directory.
    // It is unset at the end so later tests don't inherit it.
    qputenv("VEXO_AIPC", QFile::encodeName(Dir.filePath("aipc.sock")));
    DAppCore core(Ini().toStdString());
    TFormControlCenter cc(core.Settings());
    cc.SetSimulationOverride(bench);
    DCmdLine cl;
    DAppContext ctx{core, cc, cl};
    DStartupRegistry reg;
    RegisterAppModules(reg);
    // Run builds the whole startup from the registered modules. The dialog, the USB manager, the
    // serial ASI and the AIPC server are then checked as created.
    reg.Run(ctx);
    QVERIFY(ctx.ConfigHw && core.UsbManager() && core.ComAsi() && core.AipcServer());
    QVERIFY(core.AipcServer()->IsActive());
    TFormConfigHw &dlg = *ctx.ConfigHw;
    // The second entry names a device that does not exist. Enabling it later makes the serial
    // reopen fail with an error line.
    dlg.FrameComParDefault->SetPortLister([] {
      return QStringList{"/dev/ttyS0", "/dev/vexo-test-no-such-port"};
    });
    TDmoInterfCanUsb &usb = *core.UsbManager();
    DAppStack &stack = *core.Stack();
    // The manager connects in the background, so QTRY waits until the bench's one adapter reports
    // connected.
    QTRY_VERIFY(usb.Count() == 1 && usb.Rows[0].Connected.load());

    // OK without a change: nothing saved, nothing reopened.
    const int before = cc.StatusList()->count();
    const QByteArray fileBefore = ReadFile(Ini());
    // Queued before the trigger, because the trigger stays in the dialog's modal loop until OK is
    // clicked.
    WhenShown(dlg, [&] { dlg.ButtonOk->click(); });
    cc.ActionConfigHw->trigger();
    // An unchanged status count and unchanged file bytes show that nothing was saved or reopened.
    QCOMPARE(cc.StatusList()->count(), before);
    QCOMPARE(ReadFile(Ini()), fileBefore);

    // A new bit rate and a serial port that cannot be opened.
    WhenShown(dlg, [&] {
      dlg.FrameCanUsb[0]->CbxBaudrate->setCurrentIndex(5);
      dlg.FrameComParDefault->ComboBoxComPort->setCurrentIndex(1);
      dlg.FrameComParDefault->CheckBoxEnabled->setChecked(true);
      dlg.ButtonOk->click();
    });
    cc.ActionConfigHw->trigger();
    QCOMPARE(cc.AppPar().CanUsb[0].Baudrate, 5);
    QCOMPARE(cc.AppPar().Serial.PortName, std::string("/dev/vexo-test-no-such-port"));
    const DAppPar saved(Ini().toStdString());
    QCOMPARE(saved.CanUsb[0].Baudrate, 5);
    QCOMPARE(saved.Serial.Enabled, 1);
    QCOMPARE(saved.UsbDriver, std::string("tty")); // this run's simulation stays out of the file
    const QStringList lines = StatusLines(cc).mid(before);
    QVERIFY2(lines.contains("OK: CAN-USB interface was initialized."), qPrintable(lines.join('|')));
    // Exactly one error line names the missing port, so the failed reopen was reported once.
    QVERIFY2(lines.filter("ERROR:").filter("vexo-test-no-such-port").size() == 1,
             qPrintable(lines.join('|')));
    // The serial side stays closed after the failed open, while the summary still shows the
    // settings as enabled.
    QVERIFY(!core.ComAsi()->IsOpen());
    const QString summary = cc.InfosMemo()->toPlainText();
    QVERIFY2(summary.contains("Serial interface:") && summary.contains("Enabled\tYes"), qPrintable(summary));
    // The program runs on: the CAN side is connected again, on the new rate.
    QTRY_VERIFY(usb.Count() == 1 && usb.Rows[0].Connected.load());
    QCOMPARE(usb.Rows[0].BaudIndex, 5);
    // The firmware's baud code is 8 minus the row's index, so index 5 gives code 3.
    QCOMPARE(stack.Bench()->Adapters()[0]->Firmware().BaudCode(), 8 - 5);

    QVERIFY(cc.close());
    core.Dispatcher().Close();
    qunsetenv("VEXO_AIPC");
  }

  void screenshots() {
    // Writes one PNG per page and language under the build directory. The file names carry the
    // page number and the language code.
    const QString shots = QStringLiteral(VEXO_TEST_BUILD_DIR "/screenshots");
    QDir().mkpath(shots);
    DAppPar par(Ini().toStdString(), false);
    par.UsbDriver = "sim";
    par.CanUsb[0].Enabled = par.CanUsb[1].Enabled = true;
    par.CanPp.IoUserFlag = 1;
    par.CanPp.IoAddr = 0x378;
    par.CanPp.IoAddrECP = 0x778;
    par.Serial.PortName = "/dev/ttyUSB0";
    par.Serial.Enabled = 1;
    par.CanLinux = {true, "slcan", "/dev/ttyACM3", 500, 0, 115200, 0, 1, 200, 200};
    DAppStack stack(par);
    QCOMPARE(stack.LoadBenchText("[Bench]\nAdapters=3\n"), 0);
    TDmoInterfCanUsb &usb = stack.CreateUsbManager();
    usb.Timing = DxUsbTimingNoPauses();
    usb.Init();
    // Adapter 2 is unplugged before the loop, so its row shows a lost connection in every shot.
    stack.Bench()->Adapters()[1]->Unplug();
    usb.TimerCheckConnections();
    // Each language gets a new dialog built after InstallTranslation, so its texts use that
    // language. English is installed again at the end for the tests that follow.
    for (const QString lang : {"en", "de"}) {
      vexo::InstallTranslation(lang);
      TFormConfigHw dlg(Ini());
      dlg.FrameComParDefault->SetPortLister([] { return QStringList{"/dev/ttyS0", "/dev/ttyUSB0"}; });
      dlg.SetCanUsbManager(&usb);
      dlg.Open(par);
      // Five pages, 0 to 4, are captured.
      for (int page = 0; page < 5; ++page) {
        dlg.SelectPage(page);
        QVERIFY(dlg.grab().save(shots + QStringLiteral("/config_page%1_%2.png").arg(page).arg(lang)));
      }
      dlg.ButtonCancel->click();
    }
    vexo::InstallTranslation("en");
  }
};

QTEST_MAIN(TestConfigHw)
#include "test_config_hw.moc"
