#pragma once
// TFrameCanUsb: one CAN-USB adapter row of the configuration dialog: its number, the adapter's
// description, the bit rate and enable setting, the live state as a coloured panel with a hint,
// and a button that makes the adapter identify itself. GUI thread only.

#include "base/App_par.h"

#include <QColor>
#include <QFrame>
#include <QStringList>

#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class TDmoInterfCanUsb;

class TFrameCanUsb : public QFrame {
  Q_OBJECT
public:
  TFrameCanUsb(int index, QWidget *parent = nullptr);
  // The column heads above the rows, aligned with them.
  static QWidget *HeadLine(const QStringList &heads, QWidget *parent);

  // The manager whose row `Index` this frame shows; nullptr: none exists.
  void SetManager(TDmoInterfCanUsb *manager) { Manager = manager; }
  void Load(const CanUsbSettings &settings);
  void Store(CanUsbSettings &settings) const;
  // Reads the row's state into description, colour and hint; with `buttons` also enables the
  // identify button for an opened row.
  void UpdateState(bool buttons);
  // Identify on the adapter (blocks for about two seconds); the button is disabled meanwhile.
  void BtnIdentifyClick();
  // Called with true before and false after an identification (the dialog holds its buttons).
  std::function<void(bool busy)> OnIdentifyBusy;

  QColor StatusColour() const;
  static const QColor ColourError;     // opened, open result not 0
  static const QColor ColourConnected; // opened and connected
  static const QColor ColourLost;      // opened, connection lost

  const int Index;
  QLabel *LblNr = nullptr;
  QLabel *LblDescription = nullptr;
  QComboBox *CbxBaudrate = nullptr;
  QCheckBox *ChkEnabled = nullptr;
  QFrame *PnlStatus = nullptr;
  QPushButton *BtnIdentify = nullptr;

private:
  void SetStatus(const QColor &colour, const QString &hint);

  TDmoInterfCanUsb *Manager = nullptr;
};
