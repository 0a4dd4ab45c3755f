/*
 * Formats the CAN monitor's bus statistics as translated, locale-formatted text. BusLoadText turns
 * one DCanBusLoad into frame rate, load and any nonzero error counters. BusStatsLines builds one
 * such line for each open source, prefixed by its name.
 */
#include "core/App_bus_stats.h"

#include "can/Can_monitor.h"

#include <QCoreApplication>
#include <QLocale>

QString BusLoadText(const DCanBusLoad &load) {
  const QLocale locale;
  QString text =
      QCoreApplication::translate("BusStats", "%1 frames/s, load %2 %")
          .arg(locale.toString(load.FramesPerS, 'f', 0), locale.toString(load.LoadPercent, 'f', 2));
  // Error, overrun and lost counters appear only when nonzero, so a quiet bus shows rate and load
  // alone.
  if (load.ErrorFrames > 0)
    text += QCoreApplication::translate("BusStats", ", %1 error frames")
                .arg(locale.toString(static_cast<qulonglong>(load.ErrorFrames)));
  if (load.Overruns > 0)
    text += QCoreApplication::translate("BusStats", ", %1 overruns")
                .arg(locale.toString(static_cast<qulonglong>(load.Overruns)));
  if (load.Lost > 0)
    text += QCoreApplication::translate("BusStats", ", %1 lost")
                .arg(locale.toString(static_cast<qulonglong>(load.Lost)));
  return text;
}

QStringList BusStatsLines(const DCanMonitor &monitor) {
  struct Source {
    uint8_t Id;
    bool (DCanMonitor::*IsOpen)() const;
    const char *Name;
  };
  // Each entry pairs a source id with the monitor's open check for it, called through a member
  // function pointer; the table order is the order of the lines.
  static const Source Sources[] = {
      {CanSourceUsb, &DCanMonitor::IsUsbOpen, "CAN-USB"},
      {CanSourceParallelPort, &DCanMonitor::IsPpOpen, "CAN-ParallelPort"},
      {CanSourceLinux, &DCanMonitor::IsLinuxOpen, "Linux CAN"},
  };
  QStringList lines;
  for (const Source &s : Sources) {
    if (!(monitor.*s.IsOpen)()) continue;
    const DCanBusLoad load = monitor.BusLoad(s.Id);
    QString line = QLatin1String(s.Name) + QStringLiteral(": ") + BusLoadText(load);
    // The bit rate is added only when the monitor reports a positive one.
    if (load.BitRateKbit > 0)
      line += QCoreApplication::translate("BusStats", " at %1 kBit/s").arg(load.BitRateKbit);
    lines.append(line);
  }
  return lines;
}
