/*
 * A window shows the monitor's CANopen network: a node table refreshed from Monitor.Network()
 * every 250 ms, plus tabs with the selected node's EMCY history and its EDS dictionary. Refresh is
 * the hub. It rewrites the node rows, restores the selection, rebuilds the EMCY table only when
 * the history changed, and refills the dictionary when another node is selected. It then syncs the
 * guarding controls and calls UpdateActions. EDS files are loaded per node into EdsFiles, values
 * read by SDO are kept in ReadValues for DCF export, and guard times are kept per node in
 * GuardTimes. The EDS assignments, guard times, geometry and dialog folder are kept in one ini
 * section. The file and node-id prompts are static std::function members, so other code can
 * replace them.
 */
#include "canopen/Form_canopen.h"

#include "can/Can_canopen.h"
#include "can/Can_network.h"
#include "can/Sdo_client.h"
#include "controls/App_gui_util.h"

#include <QAction>
#include <QCloseEvent>
#include <QDateTime>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QSplitter>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolBar>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>

#include <algorithm>

namespace {

QString Q(const std::string &s) {
  return QString::fromStdString(s);
}

// For example, Hex(0x1a, 4) gives "0x001a", which toUpper turns into "0X001A", and the replace
// restores the lowercase prefix to give "0x001A".
QString Hex(unsigned v, int digits) {
  return QStringLiteral("0x%1")
      .arg(v, digits, 16, QLatin1Char('0'))
      .toUpper()
      .replace(QLatin1String("0X"), QLatin1String("0x"));
}

// Texts of the model's English names, for the catalogue.
QString StateText(int state) {
  // Any value not listed here reads "unknown".
  switch (state) {
  case NmtStateBootUp:
    return TFormCanopen::tr("boot-up");
  case NmtStateStopped:
    return TFormCanopen::tr("stopped");
  case NmtStateOperational:
    return TFormCanopen::tr("operational");
  case NmtStatePreOperational:
    return TFormCanopen::tr("pre-operational");
  default:
    return TFormCanopen::tr("unknown");
  }
}

// The English class name from EmcyClassText is matched against the marked texts, which makes the
// translated form available. An English name that is not in the list is shown untranslated.
QString EmcyClass(uint16_t code) {
  static const char *const texts[] = {
      QT_TRANSLATE_NOOP("TFormCanopen", "no error"),
      QT_TRANSLATE_NOOP("TFormCanopen", "generic"),
      QT_TRANSLATE_NOOP("TFormCanopen", "current"),
      QT_TRANSLATE_NOOP("TFormCanopen", "voltage"),
      QT_TRANSLATE_NOOP("TFormCanopen", "temperature"),
      QT_TRANSLATE_NOOP("TFormCanopen", "device hardware"),
      QT_TRANSLATE_NOOP("TFormCanopen", "device software"),
      QT_TRANSLATE_NOOP("TFormCanopen", "additional modules"),
      QT_TRANSLATE_NOOP("TFormCanopen", "monitoring"),
      QT_TRANSLATE_NOOP("TFormCanopen", "communication"),
      QT_TRANSLATE_NOOP("TFormCanopen", "protocol"),
      QT_TRANSLATE_NOOP("TFormCanopen", "external"),
      QT_TRANSLATE_NOOP("TFormCanopen", "additional functions"),
      QT_TRANSLATE_NOOP("TFormCanopen", "device specific"),
      QT_TRANSLATE_NOOP("TFormCanopen", "unknown"),
  };
  const char *english = EmcyClassText(code);
  for (const char *t : texts)
    if (std::string(t) == english) return TFormCanopen::tr(t);
  return Q(english);
}

// Each set bit 0..7 adds its name. For example, 0x05 gives "0x05 (generic, voltage)", and 0 gives
// just "0x00".
QString RegisterText(uint8_t reg) {
  static const char *const bits[8] = {
      QT_TRANSLATE_NOOP("TFormCanopen", "generic"),       QT_TRANSLATE_NOOP("TFormCanopen", "current"),
      QT_TRANSLATE_NOOP("TFormCanopen", "voltage"),       QT_TRANSLATE_NOOP("TFormCanopen", "temperature"),
      QT_TRANSLATE_NOOP("TFormCanopen", "communication"), QT_TRANSLATE_NOOP("TFormCanopen", "profile"),
      QT_TRANSLATE_NOOP("TFormCanopen", "reserved"),      QT_TRANSLATE_NOOP("TFormCanopen", "manufacturer")};
  QStringList names;
  for (int i = 0; i < 8; ++i)
    if (reg & (1u << i)) names << TFormCanopen::tr(bits[i]);
  return Hex(reg, 2) +
         (names.isEmpty() ? QString() : QStringLiteral(" (") + names.join(QStringLiteral(", ")) + ')');
}

QString EmcyText(const DCanEmcy &e) {
  return QStringLiteral("%1 %2").arg(Hex(e.ErrorCode, 4), EmcyClass(e.ErrorCode));
}

// The five manufacturer bytes appear as uppercase hex pairs with spaces, for example "00 1A FF 00
// 00".
QString Bytes(const std::array<uint8_t, 5> &b) {
  QStringList out;
  for (uint8_t c : b)
    out << QStringLiteral("%1").arg(c, 2, 16, QLatin1Char('0')).toUpper();
  return out.join(' ');
}

// The order matches the header labels and the texts array in Refresh, and ColCount sizes both.
enum NodeColumn {
  ColNode,
  ColName,
  ColState,
  ColMeasured,
  ColConfigured,
  ColAge,
  ColGuarding,
  ColRegister,
  ColEmcy,
  ColCount
};
// Node guarding's guard time: between the requests and the wait for each answer. The monitor's
// tick (50 ms) checks the deadlines, so shorter times would not be kept; the object that holds it
// on a node (0x100C) has 16 bits.
constexpr int GuardTimeMinMs = 100;
constexpr int GuardTimeMaxMs = 65535;
constexpr int GuardTimeDefaultMs = 1000;

enum DictColumn { DictAddress, DictName, DictType, DictAccess, DictDefault, DictValue, DictCount };
// Item data on column 0 of dictionary rows holds the index and sub-index. RoleIsEntry marks rows
// that stand for a readable entry; an object row with sub-entries lacks it.
constexpr int RoleIndex = Qt::UserRole;
constexpr int RoleSub = Qt::UserRole + 1;
constexpr int RoleIsEntry = Qt::UserRole + 2;

} // namespace

// This returns an empty string when the dialog is cancelled, and the caller then does nothing.
std::function<QString(QWidget *, const QString &)> TFormCanopen::AskEdsFile = [](QWidget *parent,
                                                                                 const QString &dir) {
  return QFileDialog::getOpenFileName(parent, TFormCanopen::tr("Assign EDS or DCF file"), dir,
                                      TFormCanopen::tr("Device descriptions (*.eds *.dcf);;All files (*)"));
};

std::function<QString(QWidget *, const QString &)> TFormCanopen::AskDcfFile = [](QWidget *parent,
                                                                                 const QString &suggested) {
  return QFileDialog::getSaveFileName(parent, TFormCanopen::tr("Save as DCF"), suggested,
                                      TFormCanopen::tr("Device configurations (*.dcf);;All files (*)"));
};

// This returns 0 on cancel; otherwise the value lies in 1..127.
std::function<int(QWidget *)> TFormCanopen::AskNodeId = [](QWidget *parent) {
  bool ok = false;
  const int node = QInputDialog::getInt(parent, TFormCanopen::tr("Add node"),
                                        TFormCanopen::tr("Node id (1..127):"), 1, 1, 127, 1, &ok);
  return ok ? node : 0;
};

TFormCanopen::TFormCanopen(DCanMonitor &monitor, DAppPar &par, QWidget *parent)
    : QMainWindow(parent), Monitor(monitor), Par(par) {
  setObjectName(QStringLiteral("TFormCanopen"));
  setWindowTitle(tr("CANopen network"));
  // Closing only hides the window, so its EDS files, read values and guard times stay for the next
  // showing.
  setAttribute(Qt::WA_DeleteOnClose, false);
  CreateWidgets();
  resize(1150, 640);
  PrepareForm(this);
  // This runs before the first Refresh, so restored nodes and their file names show at once.
  RestoreSettings();
  RefreshTimer.setInterval(250);
  connect(&RefreshTimer, &QTimer::timeout, this, &TFormCanopen::Refresh);
  RefreshTimer.start();
  // The first refresh fills the table at once instead of after the first 250 ms tick.
  Refresh();
}

TFormCanopen::~TFormCanopen() {
  RefreshTimer.stop();
  // Stored is set by closeEvent, so a window that was closed is not stored a second time here.
  if (!Stored) StoreSettings(); // the program ends with the window open
}

void TFormCanopen::closeEvent(QCloseEvent *event) {
  StoreSettings();
  Stored = true;
  QMainWindow::closeEvent(event);
}

namespace {
const std::string Section = "TFormCanopen";
} // namespace

void TFormCanopen::StoreSettings() {
  Par.WriteIniString(Section, "Geometry", saveGeometry().toBase64().toStdString());
  Par.WriteIniString(Section, "OpenDialogInitialDir", OpenDir.toStdString());
  QStringList nodes;
  // EdsNodes lists the node numbers, and each node has its own key with the file path. For
  // example, nodes 3 and 5 give "3,5", Eds3 and Eds5.
  for (const auto &[node, eds] : EdsFiles) {
    nodes << QString::number(node);
    Par.WriteIniString(Section, "Eds" + std::to_string(node), eds->FileName());
  }
  Par.WriteIniString(Section, "EdsNodes", nodes.join(',').toStdString());
  // The guard time chosen per node, as "node:ms" pairs; guarding itself starts again when asked.
  QStringList guards;
  // For example, guard times for nodes 3 and 5 give "3:500,5:1000".
  for (const auto &[node, ms] : GuardTimes)
    guards << QStringLiteral("%1:%2").arg(node).arg(ms);
  Par.WriteIniString(Section, "GuardTimes", guards.join(',').toStdString());
}

void TFormCanopen::RestoreSettings() {
  const QByteArray geometry =
      QByteArray::fromBase64(QByteArray::fromStdString(Par.ReadIniString(Section, "Geometry", "")));
  if (!geometry.isEmpty()) restoreGeometry(geometry);
  OpenDir = Q(Par.ReadIniString(Section, "OpenDialogInitialDir", ""));
  for (const QString &n : Q(Par.ReadIniString(Section, "EdsNodes", "")).split(',', Qt::SkipEmptyParts)) {
    const int node = n.toInt();
    const std::string path = Par.ReadIniString(Section, "Eds" + std::to_string(node), "");
    // A node out of 1..127 or a node with no stored path is skipped.
    if (node < 1 || node > 127 || path.empty()) continue;
    auto eds = std::make_unique<DCanEds>();
    if (eds->LoadFile(path) != 0) continue; // gone since: the node has no file now
    // A restored node is added to the network so its row shows before the node is heard.
    Monitor.Network().AddNode(static_cast<uint8_t>(node));
    if (!eds->ProductName.empty()) Monitor.Network().SetName(static_cast<uint8_t>(node), eds->ProductName);
    EdsFiles[node] = std::move(eds);
  }
  // A hand-edited pair that does not read as a node and a time in range is left out.
  for (const QString &pair : Q(Par.ReadIniString(Section, "GuardTimes", "")).split(',', Qt::SkipEmptyParts)) {
    const QStringList parts = pair.split(':');
    bool nodeOk = false, msOk = false;
    // Only a pair with exactly one colon is read, so "3:500:7" is dropped.
    const int node = parts.size() == 2 ? parts[0].trimmed().toInt(&nodeOk) : 0;
    const int ms = parts.size() == 2 ? parts[1].trimmed().toInt(&msOk) : 0;
    if (nodeOk && msOk && node >= 1 && node <= 127 && ms >= GuardTimeMinMs && ms <= GuardTimeMaxMs)
      GuardTimes[node] = ms;
  }
}

void TFormCanopen::CreateWidgets() {
  const auto make = [this](const char *name, const QString &text, const QString &hint) {
    auto *a = new QAction(text, this);
    a->setObjectName(QLatin1String(name));
    a->setToolTip(hint);
    return a;
  };
  ActionStart = make("ActionStart", tr("&Start"), tr("NMT: start (operational)"));
  ActionStop = make("ActionStop", tr("S&top"), tr("NMT: stop"));
  ActionPreOp = make("ActionPreOp", tr("&Pre-operational"), tr("NMT: enter pre-operational"));
  ActionResetNode = make("ActionResetNode", tr("Reset &node"), tr("NMT: reset node"));
  ActionResetComm = make("ActionResetComm", tr("Reset &communication"), tr("NMT: reset communication"));
  ActionAllNodes = make("ActionAllNodes", tr("&All nodes"), tr("NMT commands go to every node (node 0)"));
  ActionAllNodes->setCheckable(true);
  ActionReadInfo = make("ActionReadInfo", tr("&Read info"),
                        tr("Read the node's name (0x1008) and heartbeat time (0x1017) by SDO"));
  ActionGuarding = make("ActionGuarding", tr("&Guarding"),
                        tr("Node guarding for the node (remote request on 0x700 + node)"));
  ActionGuarding->setCheckable(true);
  SpinGuardTime = new QSpinBox(this);
  SpinGuardTime->setObjectName(QStringLiteral("SpinGuardTime"));
  // The range is the one the constants above define.
  SpinGuardTime->setRange(GuardTimeMinMs, GuardTimeMaxMs);
  SpinGuardTime->setValue(GuardTimeDefaultMs);
  SpinGuardTime->setSuffix(tr(" ms"));
  SpinGuardTime->setKeyboardTracking(false); // a typed time counts once it is complete
  SpinGuardTime->setToolTip(tr("Guard time of the node: node guarding asks this often and waits as long for "
                               "each answer (%1..%2 ms)")
                                .arg(GuardTimeMinMs)
                                .arg(GuardTimeMaxMs));
  ActionSaveDcf = make("ActionSaveDcf", tr("Save as DC&F..."),
                       tr("Save the node's dictionary as a DCF file with the values read from the node"));
  ActionAssignEds =
      make("ActionAssignEds", tr("Assign &EDS..."), tr("Assign an EDS or DCF file to the node"));
  ActionAddNode = make("ActionAddNode", tr("A&dd node..."), tr("Add a row for a node not heard yet"));
  ActionClear = make("ActionClear", tr("C&lear"), tr("Forget every node until it is heard again"));
  connect(ActionStart, &QAction::triggered, this, [this] { SendNmt(NmtCmdStart); });
  connect(ActionStop, &QAction::triggered, this, [this] { SendNmt(NmtCmdStop); });
  connect(ActionPreOp, &QAction::triggered, this, [this] { SendNmt(NmtCmdPreOperational); });
  connect(ActionResetNode, &QAction::triggered, this, [this] { SendNmt(NmtCmdResetNode); });
  connect(ActionResetComm, &QAction::triggered, this, [this] { SendNmt(NmtCmdResetCommunication); });
  connect(ActionAllNodes, &QAction::toggled, this, [this] { UpdateActions(); });
  connect(ActionReadInfo, &QAction::triggered, this, &TFormCanopen::ReadNodeInfo);
  connect(ActionGuarding, &QAction::triggered, this, &TFormCanopen::SetGuarding);
  // A chosen time is kept for the selected node and, while the node is guarded, guarding restarts
  // with it. Refresh blocks this signal when it merely shows a value.
  connect(SpinGuardTime, &QSpinBox::valueChanged, this, [this](int ms) {
    const int node = SelectedNode();
    if (node == 0) return;
    GuardTimes[node] = ms;
    DCanNodeInfo info;
    // SetGuarding(true) reads the time again from the spin box.
    if (Monitor.Network().Node(static_cast<uint8_t>(node), info) && info.Guarding) SetGuarding(true);
  });
  connect(ActionSaveDcf, &QAction::triggered, this, [this] {
    const int node = SelectedNode();
    const DCanEds *eds = EdsOf(node);
    if (!eds) return;
    // The suggested name is built from the EDS file's base name and the node. For example,
    // "motor.eds" on node 5 gives "motor_node5.dcf" in OpenDir, or in the EDS folder when OpenDir
    // is empty.
    const QString dir = OpenDir.isEmpty() ? QFileInfo(Q(eds->FileName())).absolutePath() : OpenDir;
    const QString path = AskDcfFile(
        this,
        dir + '/' +
            QStringLiteral("%1_node%2.dcf").arg(QFileInfo(Q(eds->FileName())).completeBaseName()).arg(node));
    if (path.isEmpty()) return;
    OpenDir = QFileInfo(path).absolutePath();
    SaveDcf(node, path);
  });
  connect(ActionAssignEds, &QAction::triggered, this, [this] {
    const int node = SelectedNode();
    if (node == 0) return;
    const QString path = AskEdsFile(this, OpenDir);
    if (path.isEmpty()) return;
    OpenDir = QFileInfo(path).absolutePath();
    AssignEds(node, path);
  });
  connect(ActionAddNode, &QAction::triggered, this, [this] {
    const int node = AskNodeId(this);
    if (node <= 0) return;
    Monitor.Network().AddNode(static_cast<uint8_t>(node));
    // Refresh runs first so that the new node's row exists for SelectNode.
    Refresh();
    SelectNode(node);
  });
  connect(ActionClear, &QAction::triggered, this, [this] {
    // The table empties on the next refresh. EdsFiles and GuardTimes keep their entries for nodes
    // heard again.
    Monitor.Network().Clear();
    Refresh();
  });

  QToolBar *bar = addToolBar(tr("NMT"));
  bar->setObjectName(QStringLiteral("ToolBarNmt"));
  bar->addActions({ActionStart, ActionStop, ActionPreOp, ActionResetNode, ActionResetComm, ActionAllNodes});
  addToolBarBreak();
  QToolBar *nodeBar = addToolBar(tr("Node"));
  nodeBar->setObjectName(QStringLiteral("ToolBarNode"));
  nodeBar->addActions({ActionReadInfo, ActionGuarding});
  auto *guardLabel = new QLabel(tr("Guard time:"), this);
  guardLabel->setBuddy(SpinGuardTime);
  nodeBar->addWidget(guardLabel);
  nodeBar->addWidget(SpinGuardTime);
  nodeBar->addSeparator();
  nodeBar->addActions({ActionAssignEds, ActionSaveDcf, ActionAddNode, ActionClear});

  auto *split = new QSplitter(Qt::Vertical, this);
  NodeTable = new QTableWidget(0, ColCount, split);
  NodeTable->setObjectName(QStringLiteral("NodeTable"));
  NodeTable->setHorizontalHeaderLabels({tr("Node"), tr("Name"), tr("State"), tr("Heartbeat measured"),
                                        tr("Heartbeat configured"), tr("Last heartbeat"), tr("Guarding"),
                                        tr("Error register"), tr("Last EMCY")});
  NodeTable->setSelectionBehavior(QAbstractItemView::SelectRows);
  NodeTable->setSelectionMode(QAbstractItemView::SingleSelection);
  NodeTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
  NodeTable->verticalHeader()->hide();
  NodeTable->horizontalHeader()->setStretchLastSection(true);
  // Wide enough for the captions in any language, the name and the state wider still.
  for (int c = 0; c < ColCount; ++c)
    NodeTable->setColumnWidth(c, NodeTable->horizontalHeader()->fontMetrics().horizontalAdvance(
                                     NodeTable->horizontalHeaderItem(c)->text()) +
                                     24);
  NodeTable->setColumnWidth(ColName, 220);
  NodeTable->setColumnWidth(ColState, std::max(NodeTable->columnWidth(ColState), 110));
  NodeTable->setColumnWidth(
      ColGuarding, std::max(NodeTable->columnWidth(ColGuarding),
                            NodeTable->fontMetrics().horizontalAdvance(tr("every %1 ms").arg(1000)) + 12));
  connect(NodeTable, &QTableWidget::itemSelectionChanged, this, [this] {
    // A value of -1 matches no node, so the next Refresh rebuilds the EMCY table.
    EmcyShownNode = -1;
    Refresh();
  });

  Tabs = new QTabWidget(split);
  EmcyTable = new QTableWidget(0, 4, Tabs);
  EmcyTable->setObjectName(QStringLiteral("EmcyTable"));
  EmcyTable->setHorizontalHeaderLabels(
      {tr("Time"), tr("Error code"), tr("Error register"), tr("Manufacturer bytes")});
  EmcyTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
  EmcyTable->verticalHeader()->hide();
  EmcyTable->horizontalHeader()->setStretchLastSection(true);
  EmcyTable->setColumnWidth(0, 110);
  EmcyTable->setColumnWidth(1, 240);
  EmcyTable->setColumnWidth(2, 260);
  Tabs->addTab(EmcyTable, tr("EMCY history"));

  auto *dict = new QWidget(Tabs);
  auto *dictLayout = new QVBoxLayout(dict);
  dictLayout->setContentsMargins(2, 2, 2, 2);
  LblEdsErrors = new QLabel(dict);
  LblEdsErrors->setObjectName(QStringLiteral("LblEdsErrors"));
  LblEdsErrors->setWordWrap(true);
  LblEdsErrors->setTextInteractionFlags(Qt::TextSelectableByMouse);
  dictLayout->addWidget(LblEdsErrors);
  DictTree = new QTreeWidget(dict);
  DictTree->setObjectName(QStringLiteral("DictTree"));
  DictTree->setColumnCount(DictCount);
  DictTree->setHeaderLabels({tr("Index"), tr("Name"), tr("Type"), tr("Access"), tr("Default"), tr("Value")});
  DictTree->setSelectionMode(QAbstractItemView::ExtendedSelection);
  DictTree->setColumnWidth(DictAddress, 150);
  DictTree->setColumnWidth(DictName, 240);
  DictTree->setColumnWidth(DictType, 120);
  DictTree->setColumnWidth(DictAccess, 60);
  DictTree->setColumnWidth(DictDefault, 150);
  connect(DictTree, &QTreeWidget::itemSelectionChanged, this, [this] {
    QTreeWidgetItem *item = DictTree->currentItem();
    if (item && item->data(0, RoleIsEntry).toBool()) {
      const QString value = item->text(DictValue);
      // Only the text before the first " (" goes into the edit field. An entry not read yet offers
      // its default.
      EditValue->setText(value.isEmpty() ? item->text(DictDefault)
                                         : value.section(QStringLiteral(" ("), 0, 0));
    }
    UpdateActions();
  });
  dictLayout->addWidget(DictTree);
  auto *row = new QHBoxLayout;
  EditValue = new QLineEdit(dict);
  EditValue->setObjectName(QStringLiteral("EditValue"));
  EditValue->setPlaceholderText(tr("value to write"));
  BtnRead = new QPushButton(tr("Read"), dict);
  BtnRead->setToolTip(tr("Read the selected entries by SDO"));
  BtnWrite = new QPushButton(tr("Write"), dict);
  BtnWrite->setToolTip(
      tr("Write the value to the current entry by SDO (checked against its type and limits)"));
  BtnAdd = new QPushButton(tr("Add to monitor"), dict);
  BtnAdd->setToolTip(
      tr("Add the selected entries as SDO variables of the node's SDO object in the CAN monitor"));
  connect(BtnRead, &QPushButton::clicked, this, &TFormCanopen::ReadSelectedEntries);
  connect(BtnWrite, &QPushButton::clicked, this, &TFormCanopen::WriteCurrentEntry);
  connect(EditValue, &QLineEdit::returnPressed, this, &TFormCanopen::WriteCurrentEntry);
  connect(BtnAdd, &QPushButton::clicked, this, &TFormCanopen::AddSelectedToMonitor);
  row->addWidget(EditValue, 1);
  row->addWidget(BtnRead);
  row->addWidget(BtnWrite);
  row->addWidget(BtnAdd);
  dictLayout->addLayout(row);
  Tabs->addTab(dict, tr("Dictionary"));
  split->setStretchFactor(0, 2);
  split->setStretchFactor(1, 3);
  setCentralWidget(split);

  LblCounts = new QLabel(this);
  LblCounts->setObjectName(QStringLiteral("LblCounts"));
  statusBar()->addPermanentWidget(LblCounts);
}

// The node id is stored in the Node cell's UserRole. A return of 0 means no node is selected, and
// every caller treats it so.
int TFormCanopen::SelectedNode() const {
  const auto rows = NodeTable->selectionModel()->selectedRows();
  if (rows.isEmpty()) return 0;
  const QTableWidgetItem *item = NodeTable->item(rows.first().row(), ColNode);
  return item ? item->data(Qt::UserRole).toInt() : 0;
}

// When no row holds the node, the selection is left as it is.
void TFormCanopen::SelectNode(int node) {
  for (int r = 0; r < NodeTable->rowCount(); ++r)
    if (NodeTable->item(r, ColNode) && NodeTable->item(r, ColNode)->data(Qt::UserRole).toInt() == node) {
      NodeTable->selectRow(r);
      return;
    }
}

void TFormCanopen::Refresh() {
  // This is a copy of the network's nodes, taken once per refresh.
  const std::vector<DCanNodeInfo> nodes = Monitor.Network().Nodes();
  const int selected = SelectedNode();
  const auto now = DxRealClock()->Now();
  // Only a change in count counts as rows changed. Rows are rewritten in place by position.
  const bool rowsChanged = NodeTable->rowCount() != static_cast<int>(nodes.size());
  NodeTable->setRowCount(static_cast<int>(nodes.size()));
  const QColor overdue(255, 190, 190);
  for (int r = 0; r < static_cast<int>(nodes.size()); ++r) {
    const DCanNodeInfo &n = nodes[static_cast<size_t>(r)];
    const DCanEds *eds = EdsOf(n.NodeId);
    QString name = Q(n.Name);
    if (eds && !eds->ProductName.empty()) name = Q(eds->ProductName);
    // Measured heartbeat 0 or below shows "-". Configured below 0 is "?" and 0 is "none". The age
    // shows seconds with one decimal, so 2.345 s reads "2.3 s".
    const QString texts[ColCount] = {
        QString::number(n.NodeId),
        name,
        StateText(n.State),
        n.MeasuredHeartbeatMs > 0 ? tr("%1 ms").arg(n.MeasuredHeartbeatMs, 0, 'f', 0) : QStringLiteral("-"),
        n.ConfiguredHeartbeatMs < 0    ? QStringLiteral("?")
        : n.ConfiguredHeartbeatMs == 0 ? tr("none")
                                       : tr("%1 ms").arg(n.ConfiguredHeartbeatMs),
        n.HasHeartbeat
            ? tr("%1 s").arg(std::chrono::duration<double>(now - n.LastHeartbeat).count(), 0, 'f', 1)
            : QStringLiteral("-"),
        n.Guarding ? tr("every %1 ms").arg(n.GuardTimeMs) +
                         (n.GuardToggleErrors ? tr(", %1 toggle errors").arg(n.GuardToggleErrors) : QString())
                   : tr("off"),
        RegisterText(n.ErrorRegister),
        n.HasEmcy ? EmcyText(n.LastEmcy) : QStringLiteral("-"),
    };
    for (int c = 0; c < ColCount; ++c) {
      QTableWidgetItem *item = NodeTable->item(r, c);
      if (!item) {
        item = new QTableWidgetItem;
        NodeTable->setItem(r, c, item);
      }
      // Unchanged text is not set again, so steady cells are not rewritten every 250 ms.
      if (item->text() != texts[c]) item->setText(texts[c]);
      // An overdue node's whole row turns pink, and the background is cleared again once the node
      // is no longer overdue.
      item->setBackground(n.Overdue ? QBrush(overdue) : QBrush());
      if (c == ColNode) item->setData(Qt::UserRole, int(n.NodeId));
    }
  }
  // When the row count changed, the node shown before is selected again by its id, since the rows
  // may have moved.
  if (rowsChanged && selected != 0) SelectNode(selected);
  // With nothing selected before or now, the first row is selected.
  if (NodeTable->rowCount() > 0 && SelectedNode() == 0 && selected == 0) NodeTable->selectRow(0);

  // The selected node's EMCY history (rebuilt only when it changed).
  const int node = SelectedNode();
  DCanNodeInfo info;
  const bool known = node != 0 && Monitor.Network().Node(static_cast<uint8_t>(node), info);
  const int64_t newest = known && !info.EmcyHistory.empty() ? info.EmcyHistory.back().HostTimeNs : 0;
  const size_t count = known ? info.EmcyHistory.size() : 0;
  // Node, count and newest timestamp together detect a change. A history that drops its oldest
  // record while adding a new one keeps its count but still changes its newest time.
  if (node != EmcyShownNode || count != EmcyShownCount || newest != EmcyShownNewest) {
    EmcyShownNode = node;
    EmcyShownCount = count;
    EmcyShownNewest = newest;
    EmcyTable->setRowCount(static_cast<int>(count));
    for (int r = 0; r < static_cast<int>(count); ++r) {
      // The table lists the newest first, so row 0 reads the last record.
      const DCanEmcy &e = info.EmcyHistory[count - 1 - static_cast<size_t>(r)]; // newest first
      const QString texts[4] = {
          QDateTime::fromMSecsSinceEpoch(e.HostTimeNs / 1000000).toString(QStringLiteral("HH:mm:ss.zzz")),
          EmcyText(e), RegisterText(e.ErrorRegister), Bytes(e.Manufacturer)};
      for (int c = 0; c < 4; ++c)
        EmcyTable->setItem(r, c, new QTableWidgetItem(texts[c]));
    }
  }
  // The dictionary is refilled only when the node shown there differs from the selected one.
  if (DictNode != node) FillDictionary();
  ActionGuarding->setChecked(known && info.Guarding);
  // The spin box is set only when the selection moves to another node. The time chosen for that
  // node comes first, then the node's running guard time, then 1000 ms.
  if (GuardShownNode != node) {
    GuardShownNode = node;
    auto chosen = GuardTimes.find(node);
    const QSignalBlocker block(SpinGuardTime); // showing is not choosing
    SpinGuardTime->setValue(chosen != GuardTimes.end()      ? chosen->second
                            : known && info.GuardTimeMs > 0 ? info.GuardTimeMs
                                                            : GuardTimeDefaultMs);
  }
  // This counts every node in the network, as well as the network's bad and dropped frames.
  LblCounts->setText(tr("Nodes: %1   invalid frames: %2   dropped: %3")
                         .arg(nodes.size())
                         .arg(Monitor.Network().BadFrames())
                         .arg(Monitor.Network().Dropped()));
  UpdateActions();
}

void TFormCanopen::UpdateActions() {
  const bool node = SelectedNode() != 0;
  // NMT commands need a selected node or All nodes checked. The node tools need a selected node.
  const bool any = node || ActionAllNodes->isChecked();
  for (QAction *a : {ActionStart, ActionStop, ActionPreOp, ActionResetNode, ActionResetComm})
    a->setEnabled(any);
  ActionReadInfo->setEnabled(node);
  ActionGuarding->setEnabled(node);
  SpinGuardTime->setEnabled(node);
  ActionAssignEds->setEnabled(node);
  ActionSaveDcf->setEnabled(EdsOf(SelectedNode()) != nullptr);
  const auto items = DictTree->selectedItems();
  // Read and Add need at least one entry among the selected rows. Write needs the current row to
  // be an entry.
  const bool entries = std::any_of(items.begin(), items.end(),
                                   [](QTreeWidgetItem *i) { return i->data(0, RoleIsEntry).toBool(); });
  BtnRead->setEnabled(entries);
  BtnAdd->setEnabled(entries);
  QTreeWidgetItem *current = DictTree->currentItem();
  BtnWrite->setEnabled(current && current->data(0, RoleIsEntry).toBool());
}

void TFormCanopen::ShowResult(const QString &text, bool error) {
  // An error turns the status text red. Each message stays for 15 s.
  statusBar()->setStyleSheet(error ? QStringLiteral("color: #b00000;") : QString());
  statusBar()->showMessage(text, 15000);
}

void TFormCanopen::SendNmt(uint8_t command) {
  // Node 0 addresses all nodes.
  const int node = ActionAllNodes->isChecked() ? 0 : SelectedNode();
  // With no selection and All nodes unchecked, nothing is sent.
  if (node == 0 && !ActionAllNodes->isChecked()) return;
  const int rc = Monitor.Network().SendNmt(static_cast<uint8_t>(node), command);
  if (rc != 0)
    ShowResult(tr("The NMT command could not be sent: %1").arg(Q(ResultText(rc, Monitor.LastAbortCode()))),
               true);
  else
    ShowResult(node == 0 ? tr("NMT command %1 sent to all nodes").arg(command)
                         : tr("NMT command %1 sent to node %2").arg(command).arg(node),
               false);
}

bool TFormCanopen::AssignEds(int node, const QString &path) {
  auto eds = std::make_unique<DCanEds>();
  // A file that fails to load shows its first error, and the node keeps any file it had.
  if (eds->LoadFile(path.toStdString()) != 0) {
    ShowResult(tr("%1: %2").arg(path, Q(eds->Errors().empty() ? std::string() : eds->Errors()[0].Text())),
               true);
    return false;
  }
  if (!eds->ProductName.empty()) Monitor.Network().SetName(static_cast<uint8_t>(node), eds->ProductName);
  // The errors counted are those of the loaded file. The file is still assigned with them, and
  // they are listed above the dictionary.
  const size_t errors = eds->Errors().size();
  EdsFiles[node] = std::move(eds);
  ReadValues.erase(node); // read for the entries of the file before
  // A value of -1 forces the dictionary to be refilled for this node.
  DictNode = -1;
  Refresh();
  FillDictionary();
  // Tab 1 is the dictionary, showing the new file.
  Tabs->setCurrentIndex(1);
  ShowResult(errors ? tr("%1 assigned to node %2 with %3 errors (see the dictionary)")
                          .arg(QFileInfo(path).fileName())
                          .arg(node)
                          .arg(errors)
                    : tr("%1 assigned to node %2").arg(QFileInfo(path).fileName()).arg(node),
             errors != 0);
  return true;
}

const DCanEds *TFormCanopen::EdsOf(int node) const {
  auto it = EdsFiles.find(node);
  return it == EdsFiles.end() ? nullptr : it->second.get();
}

void TFormCanopen::FillDictionary() {
  const int node = SelectedNode();
  // Setting DictNode first keeps Refresh from filling the tree again for the same node.
  DictNode = node;
  DictTree->clear();
  const DCanEds *eds = EdsOf(node);
  if (!eds) {
    LblEdsErrors->setText(node ? tr("No EDS or DCF file is assigned to node %1 (Assign EDS...).").arg(node)
                               : tr("Select a node."));
    UpdateActions();
    return;
  }
  QStringList errors;
  for (const auto &e : eds->Errors())
    errors << Q(e.Text());
  // The label shows the file and object count, and adds the file's errors when there are any.
  LblEdsErrors->setText(errors.isEmpty()
                            ? tr("%1: %2 objects").arg(Q(eds->FileName())).arg(eds->Objects().size())
                            : tr("%1: %2 objects; not used:\n%3")
                                  .arg(Q(eds->FileName()))
                                  .arg(eds->Objects().size())
                                  .arg(errors.join('\n')));
  LblEdsErrors->setStyleSheet(errors.isEmpty() ? QString() : QStringLiteral("color: #b00000;"));
  // A ParameterValue, as a DCF holds, is shown in place of the default. The tooltip adds the
  // limits, with "-" for a missing side.
  auto fill = [&](QTreeWidgetItem *item, const DEdsEntry &e) {
    item->setText(DictType, Q(EdsDataTypeName(e.DataType)));
    item->setText(DictAccess, Q(e.Access));
    item->setText(DictDefault, Q(e.ParameterValue.empty() ? e.DefaultValue : e.ParameterValue));
    item->setData(0, RoleIndex, int(e.Index));
    item->setData(0, RoleSub, int(e.SubIndex));
    item->setData(0, RoleIsEntry, true);
    QString tip = Q(e.Name);
    if (!e.LowLimit.empty() || !e.HighLimit.empty())
      tip += '\n' +
             tr("limits %1 .. %2")
                 .arg(Q(e.LowLimit.empty() ? "-" : e.LowLimit), Q(e.HighLimit.empty() ? "-" : e.HighLimit));
    item->setToolTip(DictName, tip);
  };
  for (const auto &[index, o] : eds->Objects()) {
    auto *top = new QTreeWidgetItem(DictTree);
    top->setText(DictAddress, Hex(index, 4));
    top->setText(DictName, Q(o.Name));
    // A VAR or DOMAIN object with exactly one entry becomes one row. Any other object gets a child
    // row per entry, labelled for example "0x1018sub2".
    const bool single = (o.ObjectType == EdsObjVar || o.ObjectType == EdsObjDomain) && o.Entries.size() == 1;
    if (single) {
      fill(top, o.Entries[0]);
      continue;
    }
    for (const DEdsEntry &e : o.Entries) {
      auto *child = new QTreeWidgetItem(top);
      child->setText(
          DictAddress,
          QStringLiteral("%1sub%2").arg(Hex(index, 4)).arg(e.SubIndex)); // untranslated: the EDS section name
      child->setText(DictName, Q(e.Name));
      fill(child, e);
    }
  }
  UpdateActions();
}

// This is a linear walk over every item in the tree. Only entry rows match, so an object row with
// sub-entries is never returned.
QTreeWidgetItem *TFormCanopen::ItemOf(uint16_t index, uint8_t sub) const {
  for (QTreeWidgetItemIterator it(DictTree); *it; ++it)
    if ((*it)->data(0, RoleIsEntry).toBool() && (*it)->data(0, RoleIndex).toInt() == index &&
        (*it)->data(0, RoleSub).toInt() == sub)
      return *it;
  return nullptr;
}

// With add set, the entry joins the selection; otherwise it replaces it. This returns false when
// the dictionary has no such entry.
bool TFormCanopen::SelectEntry(uint16_t index, uint8_t sub, bool add) {
  QTreeWidgetItem *item = ItemOf(index, sub);
  if (!item) return false;
  DictTree->setCurrentItem(item, 0,
                           (add ? QItemSelectionModel::Select : QItemSelectionModel::ClearAndSelect) |
                               QItemSelectionModel::Rows);
  return true;
}

QString TFormCanopen::EntryValueText(uint16_t index, uint8_t sub) const {
  const QTreeWidgetItem *item = ItemOf(index, sub);
  return item ? item->text(DictValue) : QString();
}

// Each selected entry is read by SDO in turn. A success shows its text and keeps the raw value for
// the DCF. A failure puts the error text in the cell in red. Only the last error appears in the
// summary, for example "2 of 5 reads failed".
void TFormCanopen::ReadSelectedEntries() {
  const DCanEds *eds = EdsOf(DictNode);
  if (!eds) return;
  int failures = 0, reads = 0;
  QString lastError;
  for (QTreeWidgetItem *item : DictTree->selectedItems()) {
    if (!item->data(0, RoleIsEntry).toBool()) continue;
    const DEdsEntry *e = eds->Find(static_cast<uint16_t>(item->data(0, RoleIndex).toInt()),
                                   static_cast<uint8_t>(item->data(0, RoleSub).toInt()));
    if (!e) continue;
    std::string text, value;
    const int rc = CanOpenReadEntry(Monitor, static_cast<uint8_t>(DictNode), *e, text, &value);
    ++reads;
    if (rc == 0) {
      item->setText(DictValue, Q(text));
      item->setForeground(DictValue, QBrush());
      KeepValue(DictNode, *e, value);
    } else {
      ++failures;
      lastError = Q(ResultText(rc, Monitor.LastAbortCode()));
      item->setText(DictValue, lastError);
      item->setForeground(DictValue, QBrush(QColor(176, 0, 0)));
    }
  }
  Monitor.PollInterfaceError();
  if (failures)
    ShowResult(tr("%1 of %2 reads failed: %3").arg(failures).arg(reads).arg(lastError), true);
  else
    ShowResult(tr("%1 entries read").arg(reads), false);
}

void TFormCanopen::WriteCurrentEntry() {
  const DCanEds *eds = EdsOf(DictNode);
  QTreeWidgetItem *item = DictTree->currentItem();
  // Nothing happens unless the node has a file and the current row is an entry.
  if (!eds || !item || !item->data(0, RoleIsEntry).toBool()) return;
  const DEdsEntry *e = eds->Find(static_cast<uint16_t>(item->data(0, RoleIndex).toInt()),
                                 static_cast<uint8_t>(item->data(0, RoleSub).toInt()));
  if (!e) return;
  std::string why;
  const int rc =
      CanOpenWriteEntry(Monitor, static_cast<uint8_t>(DictNode), *e, EditValue->text().toStdString(), why);
  // A value that CanOpenWriteEntry refuses reports the reason it gave in why.
  if (rc == CanOpenValueRefused) {
    ShowResult(tr("%1 was not written: %2").arg(EditValue->text(), Q(why)), true);
    return;
  }
  if (rc != 0) {
    ShowResult(
        tr("Writing %1 failed: %2").arg(item->text(DictName), Q(ResultText(rc, Monitor.LastAbortCode()))),
        true);
    return;
  }
  ShowResult(tr("%1 written to %2").arg(EditValue->text(), item->text(DictName)), false);
  // A readable entry is read back after the write, so the cell shows the node's own value.
  if (e->Readable()) {
    std::string text, value;
    if (CanOpenReadEntry(Monitor, static_cast<uint8_t>(DictNode), *e, text, &value) == 0) {
      item->setText(DictValue, Q(text));
      KeepValue(DictNode, *e, value);
    }
  }
}

void TFormCanopen::AddSelectedToMonitor() {
  const DCanEds *eds = EdsOf(DictNode);
  if (!eds) return;
  std::vector<DEdsEntry> entries;
  for (QTreeWidgetItem *item : DictTree->selectedItems())
    if (item->data(0, RoleIsEntry).toBool())
      if (const DEdsEntry *e = eds->Find(static_cast<uint16_t>(item->data(0, RoleIndex).toInt()),
                                         static_cast<uint8_t>(item->data(0, RoleSub).toInt())))
        entries.push_back(*e);
  // In dictionary order, whatever order they were selected in.
  std::sort(entries.begin(), entries.end(), [](const DEdsEntry &a, const DEdsEntry &b) {
    return a.Index != b.Index ? a.Index < b.Index : a.SubIndex < b.SubIndex;
  });
  DCanNodeInfo info;
  std::string name = Monitor.Network().Node(static_cast<uint8_t>(DictNode), info) ? info.Name : std::string();
  // The object is named after the node's name, or "CANopen" when it has none. For example, node 4
  // without a name gives "CANopen (SDO, node 4)".
  const std::string objectName =
      tr("%1 (SDO, node %2)").arg(Q(name.empty() ? "CANopen" : name)).arg(DictNode).toStdString();
  int added = 0;
  const int obj = AddEdsVariables(Monitor, static_cast<uint8_t>(DictNode), objectName, entries, added);
  // This reports nothing added only when no object came back and no variable was added. Otherwise
  // obj is used as an index into the monitor's objects.
  if (obj < 0 && added == 0)
    ShowResult(tr("Nothing added: the monitor variables cannot hold these types"), true);
  else
    ShowResult(tr("%1 SDO variables added to \"%2\" in the CAN monitor")
                   .arg(added)
                   .arg(Q(Monitor.Objects()[static_cast<size_t>(obj)].Name)),
               false);
}

void TFormCanopen::ReadNodeInfo() {
  const int node = SelectedNode();
  if (node == 0) return;
  const DCanEds *eds = EdsOf(node);
  // The last argument tells the read whether the assigned file already has a product name.
  const int rc = CanOpenReadNodeInfo(Monitor, static_cast<uint8_t>(node), eds && !eds->ProductName.empty());
  Monitor.PollInterfaceError();
  if (rc != 0)
    ShowResult(tr("Reading node %1 failed: %2").arg(node).arg(Q(ResultText(rc, Monitor.LastAbortCode()))),
               true);
  else
    ShowResult(tr("Node %1: name and heartbeat time read").arg(node), false);
  // The refresh shows the name and heartbeat time just read.
  Refresh();
}

void TFormCanopen::KeepValue(int node, const DEdsEntry &entry, const std::string &value) {
  auto &values = ReadValues[node];
  // An empty value removes the address, so the DCF keeps the file's value for it.
  if (value.empty())
    values.erase({entry.Index, entry.SubIndex}); // not one a file can hold
  else
    values[{entry.Index, entry.SubIndex}] = value;
}

bool TFormCanopen::SaveDcf(int node, const QString &path) {
  const DCanEds *eds = EdsOf(node);
  if (!eds) return false;
  // The DCF is built on a copy, so the assigned EDS keeps its own values.
  DCanEds dcf = *eds;
  int values = 0;
  for (const auto &[address, value] : ReadValues[node])
    values += dcf.SetParameterValue(address.first, address.second, value) ? 1 : 0;
  dcf.DcfNodeId = node;
  DCanNodeInfo info;
  if (Monitor.Network().Node(static_cast<uint8_t>(node), info) && !info.Name.empty())
    dcf.DcfNodeName = info.Name;
  const uint8_t source = Monitor.Interfaces().SourceInUse();
  // The bit rate is written only when the interface source in use is known.
  if (source != CanSourceUnknown) dcf.DcfBaudrate = Monitor.Interfaces().BitRateKbit(source);
  std::string why;
  if (dcf.SaveFile(path.toStdString(), EdsFileKind::Dcf, &why) != 0) {
    ShowResult(tr("Saving %1 failed: %2").arg(path, Q(why)), true);
    return false;
  }
  ShowResult(
      tr("%1 saved with %2 values read from node %3").arg(QFileInfo(path).fileName()).arg(values).arg(node),
      false);
  return true;
}

void TFormCanopen::SetGuarding(bool on) {
  const int node = SelectedNode();
  if (node == 0) return;
  // The time is kept for the node whether guarding is switched on or off. The triggered signal
  // passes the action's new checked state as on.
  GuardTimes[node] = SpinGuardTime->value();
  Monitor.Network().SetGuarding(static_cast<uint8_t>(node), on, SpinGuardTime->value());
  Refresh();
}
