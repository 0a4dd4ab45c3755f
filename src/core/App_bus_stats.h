#pragma once
// The bus statistics as the windows show them (the monitor's status bar, the control center's
// summary): one translated line per open CAN interface, from the monitor engine's figures over
// the last second (can/Can_bus_stats.h).

#include "can/Can_bus_stats.h"

#include <QString>
#include <QStringList>

class DCanMonitor;

// "12 frames/s, load 0.76 %" and, when there were any, the error frames, overruns and lost frames.
QString BusLoadText(const DCanBusLoad &load);

// "CAN-USB: 12 frames/s, load 0.76 % at 125 kBit/s" for each open interface, in the order CAN-USB,
// parallel port, Linux CAN; empty when none is open. Any thread.
QStringList BusStatsLines(const DCanMonitor &monitor);
