/*
 * Shows a recorded CAN trace in a table and replays it. TTraceModel holds no rows itself. It
 * tracks only how many rows it has announced to the view (Shown) and fetches each cell from the
 * DTraceTable when drawn. TFormTrace starts the table's background jobs (reading, filtering,
 * finding) and polls them every 50 ms in PollTick. It grows or resets the model as events arrive
 * and updates the buttons and status. Replay runs on the monitor's DCanReplay, which the same tick
 * polls. Settings are read in the constructor and stored on close, or in the destructor when the
 * window was never closed.
 */
#include "trace/Form_trace.h"

#include "controls/App_gui_util.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QStyle>
#include <QTableView>
#include <QTableWidget>
#include <QToolBar>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>

namespace {

constexpr const char *Section = "TFormTrace";
// One column per DxTraceColumn value before Count.
constexpr int ColumnCount = static_cast<int>(DxTraceColumn::Count);

QString Q(const std::string &s) {
  return QString::fromStdString(s);
}

// A hex identifier or mask; empty text leaves `value` alone.
bool ParseHexField(const QLineEdit *edit, uint32_t &value, bool &given) {
  const QString text = edit->text().trimmed();
  // given reports whether the field had text; an empty field is a success that leaves value
  // untouched, so the caller's default stands.
  given = !text.isEmpty();
  if (!given) return true;
  bool ok = false;
  const uint32_t v = text.toUInt(&ok, 16);
  // Accepts values up to 0x1FFFFFFF, the largest 29-bit number; for example, "20000000" fails and
  // "1fffffff" passes.
  if (!ok || v > 0x1FFFFFFF) return false;
  value = v;
  return true;
}

} // namespace

// ---------------------------------------------------------------------------------------------

TTraceModel::TTraceModel(DTraceTable &table, QStringList captions, QObject *parent)
    : QAbstractTableModel(parent), Table(table), Captions(std::move(captions)) {}

int TTraceModel::rowCount(const QModelIndex &parent) const {
  // Shown, not the table's current count, is what the view sees; rows the table gained appear only
  // after Grow announces them.
  return parent.isValid() ? 0 : Shown;
}

int TTraceModel::columnCount(const QModelIndex &parent) const {
  return parent.isValid() ? 0 : ColumnCount;
}

QVariant TTraceModel::data(const QModelIndex &index, int role) const {
  // Rows at or past Shown yield nothing.
  if (!index.isValid() || index.row() >= Shown) return {};
  if (role == Qt::TextAlignmentRole) {
    const auto column = static_cast<DxTraceColumn>(index.column());
    // Time, identifier and length are right-aligned so their digits line up.
    if (column == DxTraceColumn::Time || column == DxTraceColumn::Id || column == DxTraceColumn::Length)
      return QVariant(Qt::AlignRight | Qt::AlignVCenter);
    return {};
  }
  if (role != Qt::DisplayRole) return {};
  DxTraceFrame frame;
  // The frame is read from the table on every paint; a frame that cannot be read shows as an empty
  // cell.
  if (!Table.Frame(static_cast<uint64_t>(index.row()), frame)) return {};
  return Q(Table.CellText(frame, static_cast<DxTraceColumn>(index.column())));
}

QVariant TTraceModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= Captions.size())
    return {};
  return Captions[section];
}

void TTraceModel::Grow() {
  // Capped at INT_MAX because Qt models count rows in int.
  const int rows = static_cast<int>(std::min<uint64_t>(Table.RowCount(), INT_MAX));
  if (rows == Shown) return;
  // Fewer rows than announced, for example after a new filter, cannot be expressed as an insert,
  // so the model is reset.
  if (rows < Shown) {
    ResetRows();
    return;
  }
  // Example: with Shown 100 and 250 rows in the table, rows 100 to 249 are inserted and the rows
  // already shown stay in place.
  beginInsertRows(QModelIndex(), Shown, rows - 1);
  Shown = rows;
  endInsertRows();
}

void TTraceModel::ResetRows() {
  beginResetModel();
  Shown = static_cast<int>(std::min<uint64_t>(Table.RowCount(), INT_MAX));
  endResetModel();
}

void TTraceModel::Repaint() {
  // Marks every shown cell as changed; SetRelative uses it when only the time display changes.
  if (Shown > 0) emit dataChanged(index(0, 0), index(Shown - 1, ColumnCount - 1), {Qt::DisplayRole});
}

// ---------------------------------------------------------------------------------------------

std::function<QString(QWidget *, const QString &)> TFormTrace::AskFileName = [](QWidget *parent,
                                                                                const QString &dir) {
  // An empty result means the dialog was cancelled.
  return QFileDialog::getOpenFileName(
      parent, TFormTrace::tr("Open Trace"), dir,
      TFormTrace::tr("Traces (*.log *.asc *.trc *.blf *.lgo);;Log RX-CAN-Objects (*.lgo);;All files (*)"));
};

TFormTrace *TFormTrace::OpenWindow(DCanMonitor &monitor, DAppPar &par, QWidget *parent) {
  // The form is built first so that its restored OpenDir starts the dialog; on cancel it is
  // deleted and nullptr returned.
  auto *form = new TFormTrace(monitor, par, parent);
  const QString path = AskFileName(parent, form->OpenDir);
  if (path.isEmpty()) {
    delete form;
    return nullptr;
  }
  // Shown before the file is opened; OpenFile reports its own errors by message box.
  form->show();
  form->OpenFile(path);
  return form;
}

TFormTrace::TFormTrace(DCanMonitor &monitor, DAppPar &par, QWidget *parent)
    : QMainWindow(parent), Monitor(monitor), Par(par) {
  setObjectName(QStringLiteral("FormTrace"));
  setWindowFlag(Qt::Window);
  // The window deletes itself when closed; closeEvent stores the settings first.
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(tr("Vexo - Trace"));
  CreateWidgets();
  resize(1180, 680);
  PrepareForm(this);
  RestoreSettings(par);
  connect(&PollTimer, &QTimer::timeout, this, &TFormTrace::PollTick);
  // Every 50 ms PollTick reads the job's progress, new rows and the replay state.
  PollTimer.start(50);
  UpdateStates();
  UpdateStatus();
}

TFormTrace::~TFormTrace() {
  PollTimer.stop();
  if (!Stored) StoreSettings(Par); // the program ends with the window open
  // Stops the replay only if this window started it and has not yet seen it end.
  if (ReplayMine) Monitor.Replay().Stop();
}

void TFormTrace::closeEvent(QCloseEvent *event) {
  StoreSettings(Par);
  // Stored keeps the destructor from writing the settings again.
  Stored = true;
  QMainWindow::closeEvent(event);
}

void TFormTrace::CreateWidgets() {
  const QStringList captions{tr("Time"),  tr("Channel"), tr("Dir"),  tr("Identifier"),
                             tr("Flags"), tr("Length"),  tr("Data"), tr("Objects")};
  // The model reads from Trace, this form's own table; captions are indexed by column.
  Model = new TTraceModel(Trace, captions, this);

  ActionOpen = new QAction(style()->standardIcon(QStyle::SP_DialogOpenButton), tr("&Open..."), this);
  ActionOpen->setObjectName(QStringLiteral("ActionOpen"));
  ActionOpen->setShortcut(QKeySequence::Open);
  connect(ActionOpen, &QAction::triggered, this, &TFormTrace::ActionOpenExecute);
  ActionRelativeHere = new QAction(tr("Relative to this frame"), this);
  ActionRelativeHere->setObjectName(QStringLiteral("ActionRelativeHere"));
  connect(ActionRelativeHere, &QAction::triggered, this, [this] {
    const uint64_t row = CurrentRow();
    // Does nothing with no current row or when the table refuses the origin; otherwise times
    // become relative to that frame.
    if (row == DTraceTable::NotFound || !Trace.SetTimeOrigin(row)) return;
    SetRelative(true);
  });

  auto edit = [this](const char *name, int chars, const QString &tip) {
    auto *e = new QLineEdit(this);
    e->setObjectName(QLatin1String(name));
    // The width of chars zeros plus 16 pixels; for example, 8 zeros fit a 29-bit identifier in
    // hex.
    e->setFixedWidth(fontMetrics().horizontalAdvance(QString(chars, QLatin1Char('0'))) + 16);
    e->setToolTip(tip);
    return e;
  };
  auto button = [this](const char *name, const QString &text) {
    auto *b = new QPushButton(text, this);
    b->setObjectName(QLatin1String(name));
    return b;
  };
  auto label = [this](const QString &text) {
    return new QLabel(QStringLiteral(" ") + text + QStringLiteral(" "), this);
  };

  // Tool bar: open, time mode, go to time, find.
  QToolBar *main = addToolBar(tr("Trace"));
  main->setObjectName(QStringLiteral("ToolBarTrace"));
  main->setMovable(false);
  main->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  main->addAction(ActionOpen);
  main->addSeparator();
  main->addWidget(label(tr("Time:")));
  ComboTimeMode = new QComboBox(this);
  ComboTimeMode->setObjectName(QStringLiteral("ComboTimeMode"));
  ComboTimeMode->addItems({tr("Absolute"), tr("Relative")});
  main->addWidget(ComboTimeMode);
  EditGoTime = edit("EditGoTime", 15, tr("A clock time (hh:mm:ss.ffffff) or seconds"));
  main->addWidget(EditGoTime);
  BtnGoTime = button("BtnGoTime", tr("Go to time"));
  main->addWidget(BtnGoTime);
  main->addSeparator();
  main->addWidget(label(tr("Find identifier:")));
  EditFindId = edit("EditFindId", 8, tr("Identifier in hex"));
  main->addWidget(EditFindId);
  main->addWidget(label(tr("data:")));
  EditFindData = edit("EditFindData", 23, tr("Data bytes in hex, ?? for any byte: 11 ?? 3F"));
  main->addWidget(EditFindData);
  BtnFindNext = button("BtnFindNext", tr("Find next"));
  main->addWidget(BtnFindNext);

  // Second bar: the filter.
  addToolBarBreak();
  QToolBar *filter = addToolBar(tr("Filter"));
  filter->setObjectName(QStringLiteral("ToolBarFilter"));
  filter->setMovable(false);
  filter->addWidget(label(tr("Filter: identifier from")));
  EditIdFrom = edit("EditIdFrom", 8, tr("Lowest identifier in hex"));
  filter->addWidget(EditIdFrom);
  filter->addWidget(label(tr("to")));
  EditIdTo = edit("EditIdTo", 8, tr("Highest identifier in hex"));
  filter->addWidget(EditIdTo);
  filter->addWidget(label(tr("mask")));
  EditMask = edit("EditMask", 8, tr("Identifier bits that must equal the value's (hex)"));
  filter->addWidget(EditMask);
  filter->addWidget(label(tr("value")));
  EditValue = edit("EditValue", 8, tr("Identifier value under the mask (hex)"));
  filter->addWidget(EditValue);
  filter->addWidget(label(tr("channel")));
  ComboChannel = new QComboBox(this);
  ComboChannel->setObjectName(QStringLiteral("ComboChannel"));
  ComboChannel->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  filter->addWidget(ComboChannel);
  BtnApply = button("BtnApply", tr("Apply"));
  BtnClear = button("BtnClear", tr("Clear"));
  filter->addWidget(BtnApply);
  filter->addWidget(BtnClear);

  // The rows.
  Grid = new QTableView(this);
  Grid->setObjectName(QStringLiteral("Grid"));
  Grid->setModel(Model);
  Grid->setSelectionBehavior(QAbstractItemView::SelectRows);
  Grid->setSelectionMode(QAbstractItemView::SingleSelection);
  Grid->setWordWrap(false);
  Grid->setAlternatingRowColors(true);
  Grid->verticalHeader()->hide();
  Grid->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
  Grid->horizontalHeader()->setStretchLastSection(true);
  Grid->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  Grid->setContextMenuPolicy(Qt::CustomContextMenu);
  // Sample texts set each column's width, never narrower than its caption; the last column, with
  // no sample, takes the stretch.
  const QStringList samples{QStringLiteral("00:00:00.000000"),
                            QStringLiteral("vcan00"),
                            QStringLiteral("Rx"),
                            QStringLiteral("1FFFFFFF"),
                            QStringLiteral("ext rtr"),
                            QStringLiteral("8"),
                            QStringLiteral("00 00 00 00 00 00 00 00")};
  const QFontMetrics fm(Grid->font());
  const QFontMetrics hm(Grid->horizontalHeader()->font());
  for (int c = 0; c < samples.size(); ++c)
    Grid->setColumnWidth(c,
                         std::max(fm.horizontalAdvance(samples[c]), hm.horizontalAdvance(captions[c])) + 24);
  connect(Grid, &QWidget::customContextMenuRequested, this, [this](const QPoint &pos) {
    const QModelIndex index = Grid->indexAt(pos);
    if (!index.isValid()) return;
    // A right-click makes the row current, so the menu's action reads it through CurrentRow.
    Grid->selectRow(index.row());
    QMenu menu(this);
    menu.addAction(ActionRelativeHere);
    menu.exec(Grid->viewport()->mapToGlobal(pos));
  });
  // The status line shows the current row's number.
  connect(Grid->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this] { UpdateStatus(); });

  // Replay.
  GroupReplay = new QGroupBox(tr("Replay"), this);
  GroupReplay->setObjectName(QStringLiteral("GroupReplay"));
  auto *replay = new QVBoxLayout(GroupReplay);
  auto *speedRow = new QHBoxLayout;
  speedRow->addWidget(new QLabel(tr("Speed factor:"), GroupReplay));
  SpinSpeed = new QDoubleSpinBox(GroupReplay);
  SpinSpeed->setObjectName(QStringLiteral("SpinSpeed"));
  // 0 shows as the special text; setValue clamps anything outside 0 to 1000, including a stored
  // speed.
  SpinSpeed->setRange(0.0, 1000.0);
  SpinSpeed->setDecimals(2);
  SpinSpeed->setValue(1.0);
  SpinSpeed->setSpecialValueText(tr("as fast as possible"));
  SpinSpeed->setToolTip(tr("2 plays twice as fast; 0 sends as fast as the interface takes the frames"));
  SpinSpeed->setMinimumWidth(fontMetrics().horizontalAdvance(tr("as fast as possible")) + 40);
  speedRow->addStretch(1);
  speedRow->addWidget(SpinSpeed);
  replay->addLayout(speedRow);
  CheckLoop = new QCheckBox(tr("Loop"), GroupReplay);
  CheckLoop->setObjectName(QStringLiteral("CheckLoop"));
  replay->addWidget(CheckLoop);
  CheckIncludeTx = new QCheckBox(tr("Include transmitted frames"), GroupReplay);
  CheckIncludeTx->setObjectName(QStringLiteral("CheckIncludeTx"));
  replay->addWidget(CheckIncludeTx);
  replay->addWidget(new QLabel(tr("Channels:"), GroupReplay));
  ChannelMap = new QTableWidget(0, 2, GroupReplay);
  ChannelMap->setObjectName(QStringLiteral("ChannelMap"));
  ChannelMap->setHorizontalHeaderLabels({tr("Recorded"), tr("Sent on")});
  ChannelMap->verticalHeader()->hide();
  ChannelMap->horizontalHeader()->setStretchLastSection(true);
  ChannelMap->setSelectionMode(QAbstractItemView::NoSelection);
  replay->addWidget(ChannelMap, 1);
  auto *playRow = new QHBoxLayout;
  playRow->addWidget(new QLabel(tr("Play:"), GroupReplay));
  ComboPlayWhat = new QComboBox(GroupReplay);
  ComboPlayWhat->setObjectName(QStringLiteral("ComboPlayWhat"));
  ComboPlayWhat->addItems({tr("The whole file"), tr("The filtered selection")});
  playRow->addWidget(ComboPlayWhat, 1);
  replay->addLayout(playRow);
  auto *buttons = new QHBoxLayout;
  BtnPlay = button("BtnPlay", tr("Play"));
  BtnPlay->setIcon(style()->standardIcon(QStyle::SP_MediaPlay));
  BtnStop = button("BtnStop", tr("Stop"));
  BtnStop->setIcon(style()->standardIcon(QStyle::SP_MediaStop));
  buttons->addWidget(BtnPlay);
  buttons->addWidget(BtnStop);
  replay->addLayout(buttons);
  ReplayProgress = new QProgressBar(GroupReplay);
  ReplayProgress->setObjectName(QStringLiteral("ReplayProgress"));
  // Progress is counted in thousandths.
  ReplayProgress->setRange(0, 1000);
  ReplayProgress->setValue(0);
  ReplayProgress->setTextVisible(false);
  replay->addWidget(ReplayProgress);
  LblReplay = new QLabel(GroupReplay);
  LblReplay->setObjectName(QStringLiteral("LblReplay"));
  LblReplay->setWordWrap(true);
  LblReplay->setText(tr("Not playing."));
  replay->addWidget(LblReplay);
  GroupReplay->setFixedWidth(
      std::max(300, fontMetrics().horizontalAdvance(tr("Include transmitted frames")) + 60));

  auto *central = new QWidget(this);
  auto *layout = new QHBoxLayout(central);
  layout->setContentsMargins(4, 4, 4, 4);
  layout->addWidget(Grid, 1);
  layout->addWidget(GroupReplay);
  setCentralWidget(central);

  // Status bar: counts and skipped records, the worker's progress and its cancel.
  LblStatus = new QLabel(this);
  LblStatus->setObjectName(QStringLiteral("LblStatus"));
  statusBar()->addWidget(LblStatus, 1);
  Progress = new QProgressBar(this);
  Progress->setObjectName(QStringLiteral("Progress"));
  Progress->setRange(0, 1000);
  Progress->setMaximumWidth(220);
  Progress->setFormat(QString());
  statusBar()->addPermanentWidget(Progress);
  BtnCancel = button("BtnCancel", tr("Cancel"));
  statusBar()->addPermanentWidget(BtnCancel);

  // A change made by hand switches the time mode; code that sets the combo blocks its signals so
  // that SetRelative is not re-entered.
  connect(ComboTimeMode, &QComboBox::currentIndexChanged, this,
          [this](int index) { SetRelative(index == 1); });
  connect(BtnGoTime, &QPushButton::clicked, this, &TFormTrace::GoToTime);
  connect(EditGoTime, &QLineEdit::returnPressed, this, &TFormTrace::GoToTime);
  connect(BtnFindNext, &QPushButton::clicked, this, &TFormTrace::FindNext);
  connect(EditFindId, &QLineEdit::returnPressed, this, &TFormTrace::FindNext);
  connect(EditFindData, &QLineEdit::returnPressed, this, &TFormTrace::FindNext);
  connect(BtnApply, &QPushButton::clicked, this, &TFormTrace::ApplyFilter);
  connect(BtnClear, &QPushButton::clicked, this, &TFormTrace::ClearFilter);
  // Cancel asks the table to stop its running job; the end arrives as an event in PollTick.
  connect(BtnCancel, &QPushButton::clicked, this, [this] { Trace.Cancel(); });
  connect(BtnPlay, &QPushButton::clicked, this, &TFormTrace::Play);
  connect(BtnStop, &QPushButton::clicked, this, &TFormTrace::StopReplay);
}

void TFormTrace::ActionOpenExecute() {
  const QString path = AskFileName(this, OpenDir);
  if (!path.isEmpty()) OpenFile(path);
}

bool TFormTrace::OpenFile(const QString &path) {
  // OpenDir is remembered even when the file then fails to open.
  OpenDir = QFileInfo(path).absolutePath();
  const int rc = Trace.Open(path.toStdString());
  // Reset whatever Open returned, so the view shows the new table's rows and none of the previous
  // file's.
  Model->ResetRows();
  // Shows absolute time again without calling SetRelative, since signals are blocked.
  ComboTimeMode->blockSignals(true);
  ComboTimeMode->setCurrentIndex(0);
  ComboTimeMode->blockSignals(false);
  // Channels known so far; the list is filled again when the index job finishes, in PollTick.
  FillChannels();
  FillObjectNames();
  setWindowTitle(tr("Vexo - Trace") + QStringLiteral(" - ") + QFileInfo(path).fileName());
  // On failure the title still names the file, and UpdateStates turns off what needs an open
  // trace.
  if (rc != 0) {
    ShowError(tr("The trace cannot be read:") + QStringLiteral("\n\n") + Q(Trace.Error()));
    UpdateStates();
    UpdateStatus();
    return false;
  }
  // JobText labels the progress bar while the read runs.
  JobText = tr("Reading the file");
  UpdateStates();
  UpdateStatus();
  return true;
}

void TFormTrace::FillObjectNames() {
  std::vector<DxTraceObjectName> names;
  // Passes each of the monitor's objects as identifier, extended flag and name.
  for (const DCanObj &o : Monitor.Objects())
    names.push_back({o.CobId, o.CobIdExtd, o.Name});
  Trace.SetObjectNames(names);
}

void TFormTrace::FillChannels() {
  ComboChannel->clear();
  // "any" carries -1, the channel ApplyFilter also uses when no item is chosen.
  ComboChannel->addItem(tr("any"), -1);
  ChannelMap->setRowCount(0);
  for (uint16_t ch : Trace.ChannelsSeen()) {
    const QString name = Q(Trace.ChannelText(ch));
    ComboChannel->addItem(name, static_cast<int>(ch));
    if (ch == 0) continue; // a frame of no known channel goes to the interface in use
    const int row = ChannelMap->rowCount();
    ChannelMap->insertRow(row);
    auto *item = new QTableWidgetItem(name);
    // The channel number travels in UserRole and is read back in ReplayOptions.
    item->setData(Qt::UserRole, static_cast<int>(ch));
    item->setFlags(Qt::ItemIsEnabled);
    ChannelMap->setItem(row, 0, item);
    auto *target = new QComboBox(ChannelMap);
    // Active interface carries CanSourceUnknown, which ReplayOptions leaves out of
    // ChannelToSource.
    target->addItem(tr("Active interface"), static_cast<int>(CanSourceUnknown));
    target->addItem(tr("CAN-USB"), static_cast<int>(CanSourceUsb));
    target->addItem(tr("Parallel port"), static_cast<int>(CanSourceParallelPort));
    target->addItem(tr("Linux CAN"), static_cast<int>(CanSourceLinux));
    ChannelMap->setCellWidget(row, 1, target);
  }
  ChannelMap->resizeColumnToContents(0);
}

void TFormTrace::PollTick() {
  // The table is polled only while a job runs; the replay is updated on every tick.
  const DxTraceJob running = Trace.Running();
  if (running != DxTraceJob::None) {
    const DxTraceTableEvent ev = Trace.Poll();
    if (ev.RowsGrown) Model->Grow();
    // Checked after RowsGrown, so a reset in the same event decides the final row count.
    if (ev.RowsReset) Model->ResetRows();
    if (ev.Finished != DxTraceJob::None) {
      JobText.clear();
      // Once the index job ends, the channel combo and the replay map are rebuilt from every
      // channel the table has seen.
      if (ev.Finished == DxTraceJob::Index) FillChannels();
      // A result of -1 shows the table's error.
      if (ev.Result == -1)
        ShowError(tr("The trace cannot be read:") + QStringLiteral("\n\n") + Q(Trace.Error()));
      // A find that finished with result 0 either selects the found row or says nothing further
      // was found.
      if (ev.Finished == DxTraceJob::Find && ev.Result == 0) {
        if (ev.FoundRow == DTraceTable::NotFound)
          statusBar()->showMessage(tr("No further frame found."), 4000);
        else
          SelectRow(ev.FoundRow);
      }
      UpdateStates();
    }
    UpdateStatus();
  }
  UpdateReplay();
}

void TFormTrace::UpdateStates() {
  // open needs a path and no error; ready also needs no running job and a finished index.
  const bool open = !Trace.Path().empty() && Trace.Error().empty();
  const bool idle = Trace.Running() == DxTraceJob::None;
  const bool ready = open && idle && Trace.Indexed();
  for (QWidget *w : {static_cast<QWidget *>(BtnApply), static_cast<QWidget *>(BtnFindNext)})
    w->setEnabled(ready);
  // Clear also stays usable whenever a filter is in place, even during a job or before indexing
  // ends.
  BtnClear->setEnabled(ready || Trace.IsFiltered());
  BtnGoTime->setEnabled(open);
  // The worker's progress shows only while it runs.
  Progress->setVisible(!idle);
  BtnCancel->setVisible(!idle);
  ComboPlayWhat->setEnabled(Trace.IsFiltered());
  // Without a filter only the whole file can be played.
  if (!Trace.IsFiltered()) ComboPlayWhat->setCurrentIndex(0);
  BtnPlay->setEnabled(ready && !Monitor.Replay().Running());
  BtnStop->setEnabled(Monitor.Replay().Running());
  if (idle) {
    // Reset once idle, so the next job's bar starts empty.
    Progress->setValue(0);
    Progress->setFormat(QString());
  }
}

void TFormTrace::UpdateStatus() {
  if (Trace.Running() != DxTraceJob::None) {
    const uint64_t total = Trace.ProgressTotal();
    // Thousandths of done over total: 2500 of 10000 gives 250, shown as 25% by %p; a zero total
    // shows 0.
    Progress->setValue(total ? static_cast<int>(Trace.ProgressDone() * 1000 / total) : 0);
    Progress->setFormat(JobText + QStringLiteral(" %p%"));
    Progress->setTextVisible(true);
  }
  if (Trace.Path().empty()) {
    LblStatus->setText(tr("No trace open."));
    return;
  }
  QString text;
  // Counts use the locale's digit grouping.
  const QString rows = QLocale().toString(static_cast<qulonglong>(Trace.FileRows()));
  if (Trace.IsFiltered())
    text = tr("%1 of %2 frames (filtered)")
               .arg(QLocale().toString(static_cast<qulonglong>(Trace.RowCount())), rows);
  else
    text = tr("%1 frames").arg(rows);
  if (!Trace.Indexed()) text += QStringLiteral(", ") + tr("reading...");
  const uint64_t row = CurrentRow();
  if (row != DTraceTable::NotFound)
    text += QStringLiteral("  |  ") + tr("row %1").arg(QLocale().toString(static_cast<qulonglong>(row + 1)));
  if (Trace.SkipCount()) {
    text += QStringLiteral("  |  ") + tr("%1 malformed records skipped").arg(Trace.SkipCount());
    // The tooltip carries the table's summary of what was skipped.
    LblStatus->setToolTip(Q(Trace.SkipSummary()));
  } else {
    LblStatus->setToolTip(QString());
  }
  LblStatus->setText(text);
}

void TFormTrace::ShowError(const QString &text) {
  AppMessageBox(text, MbOk | MbIconError);
}

uint64_t TFormTrace::CurrentRow() const {
  const QModelIndex index = Grid->currentIndex();
  // NotFound when no row is current.
  return index.isValid() ? static_cast<uint64_t>(index.row()) : DTraceTable::NotFound;
}

void TFormTrace::SelectRow(uint64_t row) {
  // Rows the model has not yet announced cannot be selected.
  if (row >= static_cast<uint64_t>(Model->rowCount())) return;
  const QModelIndex index = Model->index(static_cast<int>(row), 0);
  // Makes the row current and its only selection, which also updates CurrentRow.
  Grid->selectionModel()->setCurrentIndex(index,
                                          QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  Grid->scrollTo(index, QAbstractItemView::PositionAtCenter);
  UpdateStatus();
}

void TFormTrace::SetRelative(bool relative) {
  // Relative without a chosen frame: from the first frame.
  if (relative && !Trace.RelativeTime && Trace.TimeOriginNs == 0) Trace.TimeOriginNs = Trace.FirstTimeNs();
  Trace.RelativeTime = relative;
  ComboTimeMode->blockSignals(true);
  ComboTimeMode->setCurrentIndex(relative ? 1 : 0);
  ComboTimeMode->blockSignals(false);
  // Only the time texts change, so the cells are repainted without a reset.
  Model->Repaint();
}

void TFormTrace::ApplyFilter() {
  DxTraceFilter filter;
  bool given = false, maskGiven = false, valueGiven = false;
  // IdFrom and IdTo share given, which is not read afterwards; only whether mask and value were
  // given matters below.
  if (!ParseHexField(EditIdFrom, filter.IdFrom, given) || !ParseHexField(EditIdTo, filter.IdTo, given) ||
      !ParseHexField(EditMask, filter.IdMask, maskGiven) ||
      !ParseHexField(EditValue, filter.IdValue, valueGiven)) {
    ShowError(tr("Identifiers, mask and value are hexadecimal numbers up to 1FFFFFFF."));
    return;
  }
  if (valueGiven && !maskGiven) filter.IdMask = 0x1FFFFFFF; // a value alone means this identifier
  // An empty From or To keeps DxTraceFilter's own value for that bound.
  if (filter.IdFrom > filter.IdTo) {
    ShowError(tr("The lowest identifier is above the highest."));
    return;
  }
  // With no item data, for example an empty combo, the filter takes -1 (any channel).
  filter.Channel = ComboChannel->currentData().isValid() ? ComboChannel->currentData().toInt() : -1;
  // A refused start leaves the window as it is.
  if (Trace.StartFilter(filter) != 0) return;
  JobText = tr("Filtering");
  UpdateStates();
  UpdateStatus();
}

void TFormTrace::ClearFilter() {
  Trace.ClearFilter();
  Model->ResetRows();
  UpdateStates();
  UpdateStatus();
}

void TFormTrace::GoToTime() {
  int64_t timeNs = 0;
  // Accepts a clock time or a number of seconds, as the field's tooltip says.
  if (!Trace.ParseTime(EditGoTime->text().toStdString(), timeNs)) {
    ShowError(tr("Enter a clock time (hh:mm:ss.ffffff) or a number of seconds."));
    return;
  }
  // The time search returns at once, unlike the find job, and selects the row directly.
  const uint64_t row = Trace.FindTime(timeNs);
  if (row == DTraceTable::NotFound)
    statusBar()->showMessage(tr("No frame at or after that time."), 4000);
  else
    SelectRow(row);
}

void TFormTrace::FindNext() {
  DxTraceFilter what;
  bool idGiven = false;
  uint32_t id = 0;
  if (!ParseHexField(EditFindId, id, idGiven)) {
    ShowError(tr("Identifiers, mask and value are hexadecimal numbers up to 1FFFFFFF."));
    return;
  }
  // An identifier is searched as the one-value range From = To.
  if (idGiven) what.IdFrom = what.IdTo = id;
  const QString data = EditFindData->text().trimmed();
  if (!data.isEmpty() && !what.SetDataPattern(data.toStdString())) {
    ShowError(tr("A data pattern is hex bytes separated by spaces, ?? for any byte: 11 ?? 3F"));
    return;
  }
  // At least one of identifier and data pattern is required.
  if (!idGiven && data.isEmpty()) {
    ShowError(tr("Enter an identifier or a data pattern to find."));
    return;
  }
  // The search starts from the current row, or NotFound when none is current; PollTick selects the
  // result when the job ends.
  if (Trace.StartFind(CurrentRow(), what) != 0) return;
  JobText = tr("Finding");
  UpdateStates();
  UpdateStatus();
}

DCanReplayOptions TFormTrace::ReplayOptions() const {
  DCanReplayOptions options;
  options.Speed = SpinSpeed->value();
  options.Loop = CheckLoop->isChecked();
  options.IncludeTx = CheckIncludeTx->isChecked();
  // Rows left on Active interface are omitted, so their frames go to the interface in use; other
  // rows map the recorded channel to the chosen source.
  for (int row = 0; row < ChannelMap->rowCount(); ++row) {
    const auto *target = qobject_cast<QComboBox *>(ChannelMap->cellWidget(row, 1));
    // A row without a combo gives 0.
    const int source = target ? target->currentData().toInt() : 0;
    if (source != CanSourceUnknown)
      options.ChannelToSource[static_cast<uint16_t>(ChannelMap->item(row, 0)->data(Qt::UserRole).toInt())] =
          static_cast<uint8_t>(source);
  }
  return options;
}

void TFormTrace::Play() {
  DCanReplay &replay = Monitor.Replay();
  int rc = 0;
  // The filtered frames are played only when a filter is in place and the second choice is picked;
  // they are first read in full into a vector. Otherwise the replay reads the file by its path.
  if (Trace.IsFiltered() && ComboPlayWhat->currentIndex() == 1) {
    std::vector<DxTraceFrame> frames;
    if (Trace.ViewFrames(frames) != 0) {
      ShowError(tr("The trace cannot be read:") + QStringLiteral("\n\n") + Q(Trace.Error()));
      return;
    }
    rc = replay.Start(std::move(frames), ReplayOptions());
  } else {
    rc = replay.Start(Trace.Path(), ReplayOptions());
  }
  if (rc != 0) {
    ShowError(tr("The replay cannot start:") + QStringLiteral("\n\n") + Q(replay.Error()));
    return;
  }
  // ReplayMine makes UpdateReplay report this replay, and makes the destructor stop it.
  ReplayMine = true;
  // Clears the red style left by an earlier failed replay.
  LblReplay->setStyleSheet(QString());
  LblReplay->setText(tr("Playing..."));
  UpdateStates();
}

void TFormTrace::StopReplay() {
  Monitor.Replay().Stop();
  // Waits for the replay to end, so UpdateReplay reads its final result and shows the end at once.
  Monitor.Replay().Wait();
  UpdateReplay();
}

void TFormTrace::UpdateReplay() {
  const DCanReplay &replay = Monitor.Replay();
  const bool running = replay.Running();
  // The same condition as ready in UpdateStates, checked every tick because a replay can end
  // without any table event.
  BtnPlay->setEnabled(!running && Trace.Indexed() && Trace.Error().empty() && !Trace.Path().empty() &&
                      Trace.Running() == DxTraceJob::None);
  BtnStop->setEnabled(running);
  // Progress and messages only for a replay this window started.
  if (!ReplayMine) return;
  const uint64_t total = replay.Total(), done = replay.Done();
  if (total == 0 && running) {
    // A 0 to 0 range makes the bar a busy indicator.
    ReplayProgress->setRange(0, 0); // the file is still being counted
  } else {
    ReplayProgress->setRange(0, 1000);
    // done is capped at total, so the bar never passes 1000; for example, 300 of 1200 gives 250.
    ReplayProgress->setValue(total ? static_cast<int>(std::min<uint64_t>(done, total) * 1000 / total) : 0);
  }
  const QString sent = QLocale().toString(static_cast<qulonglong>(replay.Sent()));
  if (running) {
    LblReplay->setText(tr("Playing: %1 frames sent").arg(sent));
    return;
  }
  // The end is reported once; clearing ReplayMine leaves the label alone on later ticks.
  ReplayMine = false;
  const int result = replay.Result();
  if (result == 0) {
    LblReplay->setText(tr("Replay ended: %1 frames sent").arg(sent));
    return;
  }
  QString why;
  // Known result codes get a plain reason; any other code is shown as a number.
  if (result == CanResultNoInterface)
    why = tr("no CAN interface is open (or the chosen one is not)");
  else if (result == CanResultUsbTimeout)
    why = tr("the CAN-USB adapter did not answer");
  else
    why = tr("transmit error %1").arg(result);
  LblReplay->setStyleSheet(QStringLiteral("color: #b00020"));
  LblReplay->setText(tr("Replay stopped after %1 frames: %2").arg(sent, why));
}

void TFormTrace::StoreSettings(DAppPar &par) {
  par.WriteIniString(Section, "Geometry", saveGeometry().toBase64().toStdString());
  par.WriteIniString(Section, "OpenDialogInitialDir", OpenDir.toStdString());
  par.WriteIniString(Section, "Speed", QString::number(SpinSpeed->value()).toStdString());
  par.WriteIniString(Section, "Loop", CheckLoop->isChecked() ? "1" : "0");
  par.WriteIniString(Section, "IncludeTx", CheckIncludeTx->isChecked() ? "1" : "0");
}

void TFormTrace::RestoreSettings(const DAppPar &par) {
  const QByteArray geometry =
      QByteArray::fromBase64(QByteArray::fromStdString(par.ReadIniString(Section, "Geometry", "")));
  if (!geometry.isEmpty()) restoreGeometry(geometry);
  OpenDir = Q(par.ReadIniString(Section, "OpenDialogInitialDir", ""));
  bool ok = false;
  // A stored speed that does not parse keeps the spin box's 1.0.
  const double speed = Q(par.ReadIniString(Section, "Speed", "1")).toDouble(&ok);
  if (ok) SpinSpeed->setValue(speed);
  // Only "1" checks the box; a missing or other value leaves it unchecked.
  CheckLoop->setChecked(par.ReadIniString(Section, "Loop", "0") == "1");
  CheckIncludeTx->setChecked(par.ReadIniString(Section, "IncludeTx", "0") == "1");
}
