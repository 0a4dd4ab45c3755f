/*
 * Holds one row of the serial settings dialog: fixed-width labels, a port combo filled from a
 * replaceable lister, a bit-rate combo over Rates, and an enable check box. CreateWnd rebuilds
 * both lists. Load calls it, then selects what a SerialSettings names, and Store writes the row
 * back into the settings. The port combo keeps each device path as item data, and Load's lookup,
 * SelectedPort and Store all read that data rather than the shown text. HeadLine builds a separate
 * header row with the same column widths.
 */
#include "config/Frame_com_par.h"

#include "base/App_debug.h"
#include "comm/Dmo_com_asi.h"
#include "config/Config_rows.h"
#include "controls/App_gui_util.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QRegularExpression>

const int TFrameComPar::Rates[RateCount] = {1200,  2400,  4800,  9600,   14400,  19200,
                                            38400, 56000, 57600, 115200, 128000, 256000};

namespace {

// Pixel widths shared by the row and HeadLine, so a header stays above its column only while both
// use these constants.
constexpr int ColId = 60, ColName = 70, ColBaud = 90, ColEnabled = 60, Spacing = 6;

QHBoxLayout *RowLayout(QWidget *parent) {
  return ConfigRowLayout(parent, Spacing);
}

} // namespace

// The constructor already calls CreateWnd with this default lister, so a lister set later through
// SetPortLister takes effect only at the next CreateWnd or Load.
TFrameComPar::TFrameComPar(QWidget *parent) : QFrame(parent), PortLister(&TFrameComPar::SystemPorts) {
  setObjectName(QStringLiteral("FrameComParDefault"));
  auto *row = RowLayout(this);
  LblId = new QLabel(QStringLiteral("100"), this);
  LblId->setFixedWidth(ColId);
  LblName = new QLabel(tr("Default"), this);
  LblName->setFixedWidth(ColName);
  ComboBoxComPort = new QComboBox(this);
  ComboBoxBaudrate = new QComboBox(this);
  ComboBoxBaudrate->setFixedWidth(ColBaud);
  CheckBoxEnabled = new QCheckBox(this);
  CheckBoxEnabled->setFixedWidth(ColEnabled);
  row->addWidget(LblId);
  row->addWidget(LblName);
  // Stretch factor 1 gives the port combo all the width the fixed columns leave.
  row->addWidget(ComboBoxComPort, 1);
  row->addWidget(ComboBoxBaudrate);
  row->addWidget(CheckBoxEnabled);
  CreateWnd();
}

QWidget *TFrameComPar::HeadLine(const QStringList &heads, QWidget *parent) {
  auto *line = new QWidget(parent);
  auto *row = RowLayout(line);
  // The first head spans the Id and Name columns and the gap between them (60 + 6 + 70 = 136).
  // Width 0 marks the stretching column, which matches the port combo.
  const int widths[] = {ColId + Spacing + ColName, 0, ColBaud, ColEnabled};
  // Heads beyond the fourth are ignored, and fewer heads leave the right-hand columns without a
  // label.
  for (int i = 0; i < heads.size() && i < 4; ++i) {
    auto *l = new QLabel(heads[i], line);
    QFont f = l->font();
    f.setBold(true);
    l->setFont(f);
    if (widths[i] > 0) l->setFixedWidth(widths[i]);
    row->addWidget(l, widths[i] > 0 ? 0 : 1);
  }
  return line;
}

QStringList TFrameComPar::SystemPorts() {
  QStringList names;
  EnumComPorts(names);
  QStringList paths;
  for (const QString &n : names) {
    DebugPrintLevel("TFrameComPar::CreateWnd %s\n", n.toUtf8().constData());
    // Bare names get a "/dev/" prefix ("ttyUSB0" becomes "/dev/ttyUSB0"), while names that are
    // already absolute stay as they are.
    paths << (n.startsWith(QLatin1Char('/')) ? n : QStringLiteral("/dev/") + n);
  }
  return paths;
}

void TFrameComPar::CreateWnd() {
  ComboBoxComPort->clear();
  // Text and data are both the path, and findData and SelectedPort match on the data.
  for (const QString &p : PortLister())
    ComboBoxComPort->addItem(p, p);
  ComboBoxComPort->setCurrentIndex(ComboBoxComPort->count() > 0 ? 0 : -1);
  ComboBoxBaudrate->clear();
  for (int r : Rates)
    ComboBoxBaudrate->addItem(QString::number(r));
  ComboBoxBaudrate->setCurrentIndex(DefaultRateIndex);
  // The check box is cleared only when no port exists; otherwise it keeps its state.
  if (ComboBoxComPort->count() == 0) CheckBoxEnabled->setChecked(false);
  // With an empty list the whole row is disabled, and Load re-enables it when it adds a missing
  // configured port.
  setEnabled(ComboBoxComPort->count() > 0);
}

void TFrameComPar::Load(const SerialSettings &settings) {
  CreateWnd();
  // The configured port: its device path, or /dev/ttyS(n-1) for a settings file that names
  // only the number.
  const QString configured = QString::fromStdString(TDmoComAsi::PortPath(settings));
  // An empty configured path keeps the first-port selection made by CreateWnd.
  if (!configured.isEmpty()) {
    const int i = ComboBoxComPort->findData(configured);
    if (i >= 0)
      ComboBoxComPort->setCurrentIndex(i);
    else if (!settings.PortName.empty()) {
      ComboBoxComPort->addItem(tr("%1 (not present)").arg(configured), configured);
      ComboBoxComPort->setCurrentIndex(ComboBoxComPort->count() - 1);
      // Needed because CreateWnd disabled the row when the system listed no port.
      setEnabled(true);
    }
  }
  ComboBoxBaudrate->setCurrentIndex(DefaultRateIndex);
  // No break, so a bit rate that is not in Rates leaves the default index 6 selected.
  for (int i = 0; i < RateCount; ++i)
    if (Rates[i] == settings.Baudrate) ComboBoxBaudrate->setCurrentIndex(i);
  // With no port the check box stays off, as CreateWnd left it.
  if (ComboBoxComPort->count() > 0) CheckBoxEnabled->setChecked(settings.Enabled != 0);
}

QString TFrameComPar::SelectedPort() const {
  // Index -1 (nothing selected) gives an empty string, not the data of some item.
  return ComboBoxComPort->currentIndex() < 0 ? QString() : ComboBoxComPort->currentData().toString();
}

void TFrameComPar::Store(SerialSettings &settings) const {
  // Index -1 falls back to DefaultRateIndex so that Rates is never indexed with -1.
  settings.Baudrate =
      Rates[ComboBoxBaudrate->currentIndex() < 0 ? DefaultRateIndex : ComboBoxBaudrate->currentIndex()];
  // The bit rate is already stored by this point, even for a row without ports.
  if (ComboBoxComPort->count() == 0) {
    settings.ComNr = 0;
    settings.PortName.clear();
    settings.Enabled = 0;
    return;
  }
  const QString port = SelectedPort();
  // The port the settings already mean keeps its spelling, so confirming without a change changes
  // nothing (a settings file that names only the number keeps doing so).
  if (port == QString::fromStdString(TDmoComAsi::PortPath(settings))) {
    settings.Enabled = CheckBoxEnabled->isChecked() ? 1 : 0;
    return;
  }
  settings.PortName = port.toStdString();
  static const QRegularExpression ttyS(QStringLiteral("^/dev/ttyS(\\d+)$"));
  const QRegularExpressionMatch m = ttyS.match(port);
  // Example: "/dev/ttyS2" gives ComNr 3. Paths such as "/dev/ttyUSB0" do not match and leave ComNr
  // as it was.
  if (m.hasMatch()) settings.ComNr = m.captured(1).toInt() + 1;
  settings.Enabled = CheckBoxEnabled->isChecked() ? 1 : 0;
}
