#pragma once
// The configuration summary of the control center's "Infos" pane, as blocks of a bold green heading
// and plain lines, so the text can be checked without a window.

#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>

class DAppPar;

struct DConfigSummaryBlock {
  QString Heading; // written bold and green, with its line break
  QString Body;
};

// What the summary needs from the interfaces besides the settings.
struct DConfigSummaryState {
  bool Is64Bit = false;      // no parallel-port block then
  bool PpAvailable = true;   // the parallel-port interface can be used on this system
  int PpModeInUse = -1;      // mode the CAN library reports for "detect" (3); -1 when not known
  bool UsbConnected = false; // first CAN-USB adapter exists and is alive
  uint32_t UsbFwVersion = 0; // its firmware version, most significant byte first
  // The port the serial module opened in place of the settings' one (the simulated bench's device);
  // empty: the settings' port.
  QString SerialPortInUse;
  // One line per open CAN interface with its bus statistics over the last second; empty: no block.
  QStringList BusStats;
};

QList<DConfigSummaryBlock> BuildConfigSummary(const DAppPar &par, const DConfigSummaryState &state);

// Heading and body of every block joined, as the pane shows it in plain text.
QString ConfigSummaryPlainText(const QList<DConfigSummaryBlock> &blocks);
