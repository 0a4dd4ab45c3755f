/*
 * Turns the settings and the interfaces' state into the Infos pane's text as heading and body
 * blocks. A parallel-port block is built unless Is64Bit is set, a CAN-USB block always, a Linux
 * CAN block only when that interface is enabled, a serial block always, and a bus-statistics block
 * only when lines were given. Small helpers turn stored numbers (baud index, mode, I/O address,
 * COM number, flags) into the words shown. ConfigSummaryPlainText joins the blocks back into one
 * string.
 */
#include "shell/Config_summary.h"

#include "base/App_par.h"

#include <QCoreApplication>

namespace {

// A null text from BaudrateText becomes an empty string, so the Baudrate line then shows no value.
QString BaudText(int index) {
  const char *t = BaudrateText(index);
  return t ? QString::fromLatin1(t) : QString();
}

// Modes 0 to 2 have names, and any other value shows as "---". For example, mode 3 with
// PpModeInUse -1 reaches here as -1.
QString ModeText(int mode) {
  switch (mode) {
  case 0:
    return QStringLiteral("SPP");
  case 1:
    return QStringLiteral("EPP");
  case 2:
    return QCoreApplication::translate("TFormControlCenter", "PS2 (bi-dir)");
  default:
    return QStringLiteral("---");
  }
}

// 0 shows as AUTO and the three listed addresses get their LPT names. Any other address prints in
// hex, so 0x3E8 gives "0x3E8".
QString PortText(int ioAddr) {
  switch (ioAddr) {
  case 0:
    return QCoreApplication::translate("TFormControlCenter", "AUTO");
  case 0x378:
    return QStringLiteral("LPT1");
  case 0x278:
    return QStringLiteral("LPT2");
  case 0x3BC:
    return QStringLiteral("LPT3");
  default:
    return QString::asprintf("0x%X", unsigned(ioAddr));
  }
}

// The device the serial port opens: a device path in the settings wins; COM n is the n-th on-board
// port, /dev/ttyS(n-1).
QString SerialPortText(const SerialSettings &serial) {
  if (!serial.PortName.empty()) return QString::fromStdString(serial.PortName);
  if (serial.ComNr < 1) return QStringLiteral("---");
  // COM numbers count from 1 and device numbers from 0, so ComNr 2 gives /dev/ttyS1.
  return QStringLiteral("/dev/ttyS%1").arg(serial.ComNr - 1);
}

QString YesNo(bool v) {
  return v ? QCoreApplication::translate("TFormControlCenter", "Yes")
           : QCoreApplication::translate("TFormControlCenter", "No");
}

} // namespace

QList<DConfigSummaryBlock> BuildConfigSummary(const DAppPar &par, const DConfigSummaryState &state) {
  QList<DConfigSummaryBlock> blocks;
  if (!state.Is64Bit) {
    // Mode 3 means detect. The mode the library reports takes its place, and -1 (not known) then
    // shows as "---".
    const int mode = par.CanPp.Mode == 3 ? state.PpModeInUse : par.CanPp.Mode;
    DConfigSummaryBlock b;
    b.Heading = QCoreApplication::translate("TFormControlCenter", "CAN-ParallelPort:") + QLatin1Char('\n');
    // The settings still show when the interface cannot be used: they are what it would run with.
    if (!state.PpAvailable) b.Body = QCoreApplication::translate("TFormControlCenter", "   Available\tNo\n");
    b.Body +=
        QCoreApplication::translate("TFormControlCenter", "   Port\t\t%1\n").arg(PortText(par.CanPp.IoAddr)) +
        QCoreApplication::translate("TFormControlCenter", "   Interrupt\t%1\n")
            .arg(par.CanPp.IrqNr == 0 ? QCoreApplication::translate("TFormControlCenter", "AUTO")
                                      : QString::number(par.CanPp.IrqNr)) +
        QCoreApplication::translate("TFormControlCenter", "   Mode\t\t%1\n").arg(ModeText(mode)) +
        QCoreApplication::translate("TFormControlCenter", "   Baudrate\t%1\n")
            .arg(BaudText(par.CanPp.Baudrate)) +
        QCoreApplication::translate("TFormControlCenter", "   Enabled\t%1\n").arg(YesNo(par.CanPp.Enabled)) +
        QLatin1Char('\n');
    blocks.append(b);
  }
  {
    DConfigSummaryBlock b;
    b.Heading =
        QCoreApplication::translate("TFormControlCenter", "CAN-USB interface") + QStringLiteral(":\n");
    if (state.UsbConnected) {
      // The four bytes are printed most significant first, the first in plain hex and the rest as
      // two digits, so 0x01020304 reads 1.02.03.04.
      const uint32_t v = state.UsbFwVersion;
      b.Body = QCoreApplication::translate("TFormControlCenter", "   Connected\tYES\n") +
               QString::asprintf("   FW-Version\t%X.%02X.%02X.%02X\n", unsigned(v >> 24) & 0xFF,
                                 unsigned(v >> 16) & 0xFF, unsigned(v >> 8) & 0xFF, unsigned(v) & 0xFF);
    } else {
      b.Body = QCoreApplication::translate("TFormControlCenter", "   Connected\tNO\n");
    }
    // The trailing empty line separates this block from the next one.
    b.Body += QLatin1Char('\n');
    blocks.append(b);
  }
  if (par.CanLinux.Enabled) {
    // Shown once switched on: a machine without such an adapter is not told about it otherwise.
    const CanLinuxSettings &lc = par.CanLinux;
    DConfigSummaryBlock b;
    b.Heading = QCoreApplication::translate("TFormControlCenter", "Linux CAN") + QStringLiteral(":\n");
    b.Body = QCoreApplication::translate("TFormControlCenter", "   Driver\t%1\n")
                 .arg(QString::fromStdString(lc.Driver)) +
             QCoreApplication::translate("TFormControlCenter", "   Device\t%1\n")
                 .arg(QString::fromStdString(lc.Device)) +
             QCoreApplication::translate("TFormControlCenter", "   Baudrate\t%1\n")
                 .arg(QStringLiteral("%1 kBit/s").arg(lc.Bitrate)) +
             QCoreApplication::translate("TFormControlCenter", "   Listen-only\t%1\n")
                 .arg(YesNo(lc.ListenOnly != 0));
    // The Active line appears only when the settings name an active CAN interface.
    if (!par.ActiveCanInterface.empty())
      b.Body += QCoreApplication::translate("TFormControlCenter", "   Active\t%1\n")
                    .arg(QString::fromStdString(par.ActiveCanInterface));
    b.Body += QLatin1Char('\n');
    blocks.append(b);
  }
  {
    DConfigSummaryBlock b;
    b.Heading = QCoreApplication::translate("TFormControlCenter", "Serial interface") + QStringLiteral(":\n");
    // A port the serial module opened in place of the settings' one is shown instead and counts as
    // enabled, whatever Serial.Enabled says.
    const bool replaced = !state.SerialPortInUse.isEmpty();
    b.Body = QCoreApplication::translate("TFormControlCenter", "   Port\t\t%1\n")
                 .arg(replaced ? state.SerialPortInUse : SerialPortText(par.Serial)) +
             QCoreApplication::translate("TFormControlCenter", "   Baudrate\t%1\n").arg(par.Serial.Baudrate) +
             QCoreApplication::translate("TFormControlCenter", "   Enabled\t%1\n")
                 .arg(YesNo(replaced || par.Serial.Enabled != 0));
    blocks.append(b);
  }
  // Each statistics line gets the same three-space indent as the other body lines.
  if (!state.BusStats.isEmpty()) {
    DConfigSummaryBlock b;
    b.Heading = QCoreApplication::translate("TFormControlCenter", "Bus statistics (last second):") +
                QLatin1Char('\n');
    for (const QString &line : state.BusStats)
      b.Body += QStringLiteral("   ") + line + QLatin1Char('\n');
    blocks.append(b);
  }
  return blocks;
}

// Blocks are concatenated as they are. Any empty lines between them come from the bodies
// themselves.
QString ConfigSummaryPlainText(const QList<DConfigSummaryBlock> &blocks) {
  QString text;
  for (const auto &b : blocks)
    text += b.Heading + b.Body;
  return text;
}
