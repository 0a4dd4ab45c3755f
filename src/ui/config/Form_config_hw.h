#pragma once
// TFormConfigHw: the modal hardware configuration dialog. A tree selects one of five pages: the
// program (user-interface language), the sixteen CAN-USB adapter rows with their live state, the
// parallel-port CAN adapter, the serial port, and Linux CAN (SocketCAN or slcan, with the choice of
// the interface that carries transmit and SDO). Execute loads the controls from the caller's
// settings copy, and on OK validates the address entries (the dialog stays open on the faulty
// page) and writes the controls back into that copy; the caller compares, saves and applies.
//
// The language radio buttons and the window position live in the settings file's section
// "TDlgConfiguration"; a changed language takes effect at the next start.
//
// Threads: GUI thread only. Identify blocks the GUI thread for about two seconds while pending
// events are processed (the state timer goes on); OK and Cancel wait until it is done.

#include "base/App_par.h"
#include "comm/Can_linux_devices.h"

#include <QDialog>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QStackedWidget;
class QTimer;
class QTreeWidget;
class TDmoInterfCanUsb;
class TDxEdit;
class TFrameCanUsb;
class TFrameComPar;

class TFormConfigHw : public QDialog {
  Q_OBJECT
public:
  enum Page : int { PageApp = 0, PageCanUsb = 1, PageCanPp = 2, PageSerial = 3, PageCanLinux = 4 };

  // FormCreate; `iniFileName` is the settings file holding the dialog's own section.
  explicit TFormConfigHw(const QString &iniFileName, QWidget *parent = nullptr);
  ~TFormConfigHw() override;

  // Shows the dialog modally on `settings`; true on OK (the copy then holds the confirmed values).
  bool Execute(DAppPar &settings);
  // The same without the modal loop (tests): loads and shows; OK/Cancel end it.
  void Open(DAppPar &settings);

  void SetCanUsbManager(TDmoInterfCanUsb *manager);
  // The next showing selects the parallel-port page and focuses the tree.
  void PreselectCanPage() { PreselectPage = PageCanPp; }
  // "en", "de" or "default".
  const QString &LanguageAtStart() const { return StartLanguage; }
  QString ChosenLanguage() const;
  // The page shown now.
  int CurrentPage() const;
  void SelectPage(int page);

  // Handlers, public for the tests.
  void ComboBoxPortChange();
  void CheckBoxUserPortClick();
  void TimerUpdateControlsTimer();
  void ButtonOkClick();
  void ButtonCancelClick();
  // Fills the Linux CAN device list for the chosen driver, keeping `configured` (marked when it
  // is not present). The lister is replaceable for tests.
  void FillLinuxDevices(const QString &configured);
  std::function<std::vector<DxCanLinuxDevice>(const std::string &driver, const std::string &configured)>
      LinuxDeviceLister = [](const std::string &driver, const std::string &configured) {
        return CanLinuxDevices(driver, configured);
      };

  QTreeWidget *TreeViewSelect = nullptr;
  QStackedWidget *PageControl = nullptr;
  QRadioButton *RbtnLanguageDefault = nullptr;
  QRadioButton *RbtnLanguageEn = nullptr;
  QRadioButton *RbtnLanguageDe = nullptr;
  TFrameCanUsb *FrameCanUsb[CanUsbCount] = {};
  QLabel *LabelPort = nullptr;
  QComboBox *ComboBoxPort = nullptr;
  QComboBox *ComboBoxIrq = nullptr;
  QComboBox *ComboBoxMode = nullptr;
  QComboBox *ComboBoxBaudrate = nullptr;
  QCheckBox *CheckBoxUserPort = nullptr;
  QCheckBox *CheckBoxPpEnabled = nullptr; // the parallel-port interface is opened at all
  QGroupBox *PanelUserPort = nullptr;
  TDxEdit *EditBaseAddr = nullptr;
  TDxEdit *EditEcrAddr = nullptr;
  TFrameComPar *FrameComParDefault = nullptr;
  QCheckBox *CheckBoxLinuxEnabled = nullptr;
  QComboBox *ComboBoxLinuxDriver = nullptr;
  QComboBox *ComboBoxLinuxDevice = nullptr;
  QComboBox *ComboBoxLinuxBitrate = nullptr;
  QCheckBox *CheckBoxLinuxListenOnly = nullptr;
  QGroupBox *PanelSlcan = nullptr;
  QComboBox *ComboBoxTtyBaudrate = nullptr;
  QComboBox *ComboBoxFlowControl = nullptr;
  QCheckBox *CheckBoxTimeStamps = nullptr;
  QComboBox *ComboBoxActiveInterface = nullptr;
  QTimer *TimerUpdateControls = nullptr;
  QPushButton *ButtonOk = nullptr;
  QPushButton *ButtonCancel = nullptr;

  void done(int result) override;

protected:
  void showEvent(QShowEvent *event) override;
  void hideEvent(QHideEvent *event) override;

private:
  QWidget *CreateAppPage();
  QWidget *CreateCanUsbPage();
  QWidget *CreateCanPpPage();
  QWidget *CreateSerialPage();
  QWidget *CreateCanLinuxPage();
  void LoadCanLinux(const DAppPar &par);
  void StoreCanLinux(DAppPar &par) const;
  void FormShow();
  void LoadCanPp(const CanPpSettings &pp);
  void StoreCanPp(CanPpSettings &pp) const;
  bool FormCloseQuery();
  void SetLanguageButtons(const QString &language);
  void IdentifyBusy(bool busy);

  QString IniFile;
  DAppPar *Settings = nullptr; // the copy being edited, during a showing
  QString StartLanguage = QStringLiteral("default");
  int PreselectPage = -1;
  bool Loading = false;
  bool WasShown = false;
  int IdentifyRunning = 0;
  TDmoInterfCanUsb *Manager = nullptr;
};
