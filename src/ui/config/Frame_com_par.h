#pragma once
// TFrameComPar: the serial port of the configuration dialog: the ports of the system by their
// device names, the bit rate and the enable setting. The configured port stays in the list (marked
// as not present) when the system does not list it right now, so a pty or an adapter that is
// unplugged at the moment is not silently replaced by another port. GUI thread only.

#include "base/App_par.h"

#include <QFrame>
#include <QStringList>

#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;

class TFrameComPar : public QFrame {
  Q_OBJECT
public:
  static constexpr int RateCount = 12;
  static constexpr int DefaultRateIndex = 6; // 38400
  static const int Rates[RateCount];

  explicit TFrameComPar(QWidget *parent = nullptr);
  // The column heads above the frame, aligned with it.
  static QWidget *HeadLine(const QStringList &heads, QWidget *parent);

  // Where the ports come from (device paths); default: the system's serial ports.
  void SetPortLister(std::function<QStringList()> lister) { PortLister = std::move(lister); }
  // Lists the ports and the rates, selects the first port and the default rate; without any port
  // the frame is disabled with "Enabled" off.
  void CreateWnd();
  void Load(const SerialSettings &settings);
  // PortName = the chosen device path (unless it is the port the settings name already); ComNr
  // follows it for /dev/ttySn (n+1) and stays otherwise; no port at all stores ComNr 0, no name
  // and Enabled off.
  void Store(SerialSettings &settings) const;
  // The device path of the selected item ("" when there is none).
  QString SelectedPort() const;

  // The system's serial ports as device paths, each also written to the debug output.
  static QStringList SystemPorts();

  QLabel *LblId = nullptr;
  QLabel *LblName = nullptr;
  QComboBox *ComboBoxComPort = nullptr;
  QComboBox *ComboBoxBaudrate = nullptr;
  QCheckBox *CheckBoxEnabled = nullptr;

private:
  std::function<QStringList()> PortLister;
};
