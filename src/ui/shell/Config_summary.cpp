#include "shell/Config_summary.h"

#include "base/App_par.h"

#include <QCoreApplication>

namespace {

QString Tr(const char *text) { return QCoreApplication::translate("TFormControlCenter", text); }

QString BaudText(int index) {
  const char *t = BaudrateText(index);
  return t ? Tr(t) : QString();
}

QString ModeText(int mode) {
  switch (mode) {
  case 0: return QStringLiteral("SPP");
  case 1: return QStringLiteral("EPP");
  case 2: return Tr("PS2 (bi-dir)");
  default: return QStringLiteral("---");
  }
}

QString PortText(int ioAddr) {
  switch (ioAddr) {
  case 0: return Tr("AUTO");
  case 0x378: return QStringLiteral("LPT1");
  case 0x278: return QStringLiteral("LPT2");
  case 0x3BC: return QStringLiteral("LPT3");
  default: return QString::asprintf("0x%X", unsigned(ioAddr));
  }
}

QString YesNo(bool v) { return v ? Tr("Yes") : Tr("No"); }

} // namespace

QList<DConfigSummaryBlock> BuildConfigSummary(const DAppPar &par, const DConfigSummaryState &state) {
  QList<DConfigSummaryBlock> blocks;
  if (!state.Is64Bit) {
    const int mode = par.CanPp.Mode == 3 ? state.PpModeInUse : par.CanPp.Mode;
    DConfigSummaryBlock b;
    b.Heading = Tr("CAN-ParallelPort:") + QLatin1Char('\n');
    b.Body = Tr("   Port\t\t%1\n").arg(PortText(par.CanPp.IoAddr)) +
             Tr("   Interrupt\t%1\n").arg(par.CanPp.IrqNr == 0 ? Tr("AUTO") : QString::number(par.CanPp.IrqNr)) +
             Tr("   Mode\t\t%1\n").arg(ModeText(mode)) +
             Tr("   Baudrate\t%1\n").arg(BaudText(par.CanPp.Baudrate)) +
             Tr("   Enabled\t%1\n").arg(YesNo(par.CanPp.Enabled)) + QLatin1Char('\n');
    blocks.append(b);
  }
  {
    DConfigSummaryBlock b;
    b.Heading = Tr("CAN-USB interface") + QStringLiteral(":\n");
    if (state.UsbConnected) {
      const uint32_t v = state.UsbFwVersion;
      b.Body = Tr("   Connected\tYES\n") +
               QString::asprintf("   FW-Version\t%X.%02X.%02X.%02X\n", unsigned(v >> 24) & 0xFF,
                                 unsigned(v >> 16) & 0xFF, unsigned(v >> 8) & 0xFF, unsigned(v) & 0xFF);
    } else {
      b.Body = Tr("   Connected\tNO\n");
    }
    b.Body += QLatin1Char('\n');
    blocks.append(b);
  }
  {
    DConfigSummaryBlock b;
    b.Heading = Tr("Serial interface") + QStringLiteral(":\n");
    // A device path in the settings is the port actually opened, so it is what the user must see.
    const QString port = par.Serial.PortName.empty() ? QStringLiteral("COM%1").arg(par.Serial.ComNr)
                                                     : QString::fromStdString(par.Serial.PortName);
    b.Body = Tr("   Port\t\t%1\n").arg(port) + Tr("   Baudrate\t%1\n").arg(par.Serial.Baudrate) +
             Tr("   Enabled\t%1\n").arg(YesNo(par.Serial.Enabled != 0));
    blocks.append(b);
  }
  return blocks;
}

QString ConfigSummaryPlainText(const QList<DConfigSummaryBlock> &blocks) {
  QString text;
  for (const auto &b : blocks) text += b.Heading + b.Body;
  return text;
}
