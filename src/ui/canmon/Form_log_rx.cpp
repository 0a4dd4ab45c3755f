/*
 * A Qt table model presents the rows of a DCanRxLogRows to a QTreeView, and TFormLogRx builds the
 * window around that model. The rows object calls the model back through its listener methods, and
 * the model turns each call into the matching insert, remove, reset or dataChanged notification,
 * so the view follows appends and front trims without a full reload. Build creates the view, the
 * model and the actions, and one action list fills both the toolbar and the context menu. Each
 * subclass constructor only hands Build its captions, columns and file type. Show and hide events
 * switch the rows' visibility, and the window's settings live in an ini section chosen by its
 * object name.
 */
#include "canmon/Form_log_rx.h"

#include "controls/App_gui_util.h"

#include <QAction>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QMenu>
#include <QToolBar>

TCanLogModel::TCanLogModel(DCanRxLogRows &rows, QStringList captions, QTreeView *view, QObject *parent)
    : QAbstractTableModel(parent), Rows(rows), Captions(std::move(captions)), View(view) {
  // From here on the rows report every change through this model; the form's destructor sets the
  // listener back to null.
  Rows.SetListener(this);
}

int TCanLogModel::rowCount(const QModelIndex &parent) const {
  // The table is flat: only the invisible root has children. The view sees ShownCount rows, not
  // RowCount.
  return parent.isValid() ? 0 : Rows.ShownCount();
}

int TCanLogModel::columnCount(const QModelIndex &parent) const {
  // Column 0 is the row's caption and the cells follow it. For example, four cells give five
  // columns.
  return parent.isValid() ? 0 : 1 + Rows.CellCount();
}

QVariant TCanLogModel::data(const QModelIndex &index, int role) const {
  // The tooltip shows a cell in full where its column is too narrow.
  if ((role != Qt::DisplayRole && role != Qt::ToolTipRole) || !index.isValid() ||
      index.row() >= Rows.RowCount())
    return {};
  // This relies on the row holding at least columnCount minus one cells.
  const DCanLogRow &row = Rows.Row(index.row());
  // Column 0 reads Caption and column c reads Cells[c - 1]. For example, column 2 shows Cells[1].
  const std::string &text =
      index.column() == 0 ? row.Caption : row.Cells[static_cast<size_t>(index.column() - 1)];
  return QString::fromStdString(text);
}

QVariant TCanLogModel::headerData(int section, Qt::Orientation orientation, int role) const {
  // Only horizontal display headers are given. A section with no caption in the list stays empty.
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= Captions.size())
    return {};
  return Captions[section];
}

void TCanLogModel::RowsChanged(int first, int last) {
  // The change covers every column of rows first..last.
  emit dataChanged(index(first, 0), index(last, columnCount() - 1), {Qt::DisplayRole});
}

void TCanLogModel::ScrollToLast() {
  // This is -1 when nothing is shown, and the next line then returns without touching the view.
  const int last = Rows.ShownCount() - 1;
  if (View == nullptr || last < 0) return;
  const QModelIndex idx = index(last, 0);
  // ClearAndSelect with Rows makes the last row the single current and selected row, so
  // SelectedRow then returns it.
  View->selectionModel()->setCurrentIndex(idx,
                                          QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  View->scrollTo(idx);
}

// ---------------------------------------------------------------------------------------------

TFormLogRx::TFormLogRx(DCanLogKind kind, const QString &objectName, QWidget *parent)
    : QMainWindow(parent), Rows(kind) {
  // The object name later chooses the ini section in StoreSettings and RestoreSettings.
  setObjectName(objectName);
}

TFormLogRx::~TFormLogRx() {
  // Members such as Rows are destroyed before the QMainWindow base deletes its child model.
  // Clearing the listener first keeps the rows from calling a model during teardown.
  Rows.SetListener(nullptr);
}

// Each subclass constructor calls Build once. Until then ListView, Model and every action pointer
// are null.
void TFormLogRx::Build(const QString &caption, const QStringList &columns, const QString &saveTitle,
                       const QString &saveFilter, const QString &extension) {
  BaseCaption = caption;
  SaveTitle = saveTitle;
  SaveFilter = saveFilter;
  Extension = extension;
  ListView = new QTreeView(this);
  ListView->setObjectName(QStringLiteral("ListViewLog"));
  ListView->setRootIsDecorated(false);
  ListView->setUniformRowHeights(true); // rows of one height: long logs scroll without measuring
  ListView->setSelectionBehavior(QAbstractItemView::SelectRows);
  ListView->setSelectionMode(QAbstractItemView::SingleSelection);
  ListView->setEditTriggers(QAbstractItemView::NoEditTriggers);
  ListView->header()->setSectionsClickable(false);
  ListView->header()->setStretchLastSection(true);
  // The model gets the view so that ScrollToLast can select and reveal the newest row.
  Model = new TCanLogModel(Rows, columns, ListView, this);
  ListView->setModel(Model);
  setCentralWidget(ListView);

  const auto make = [this](const char *name, const QString &text, QStyle::StandardPixmap icon) {
    auto *a = new QAction(style()->standardIcon(icon), text, this);
    a->setObjectName(QLatin1String(name));
    return a;
  };
  ActionSave = make("ActionSave", tr("&Save"), QStyle::SP_DialogSaveButton);
  ActionSaveAs = make("ActionSaveAs", tr("S&ave as ..."), QStyle::SP_DriveFDIcon);
  ActionDeleteList = make("ActionDeleteList", tr("&Delete List"), QStyle::SP_TrashIcon);
  ActionSetTimeOrigin = make("ActionSetTimeOrigin", tr("Set Time &Origin"), QStyle::SP_MediaSeekBackward);
  ActionDeleteTimeOrigin =
      make("ActionDeleteTimeOrigin", tr("D&elete Time Origin"), QStyle::SP_DialogResetButton);
  ActionClearCounter = make("ActionClearCounter", tr("&Clear Counter"), QStyle::SP_BrowserReload);
  ActionRecordAll = make("ActionRecordAll", tr("&Record all"), QStyle::SP_FileDialogListView);
  ActionScroll = make("ActionScroll", tr("Scro&ll"), QStyle::SP_ArrowDown);
  // Record all and Scroll are toggles, and Scroll starts checked.
  ActionRecordAll->setCheckable(true);
  ActionScroll->setCheckable(true);
  ActionScroll->setChecked(true);
  connect(ActionSave, &QAction::triggered, this, &TFormLogRx::ActionSaveExecute);
  connect(ActionSaveAs, &QAction::triggered, this, &TFormLogRx::ActionSaveAsExecute);
  connect(ActionDeleteList, &QAction::triggered, this, &TFormLogRx::ActionDeleteListExecute);
  connect(ActionSetTimeOrigin, &QAction::triggered, this, &TFormLogRx::ActionSetTimeOriginExecute);
  connect(ActionDeleteTimeOrigin, &QAction::triggered, this, &TFormLogRx::ActionDeleteTimeOriginExecute);
  connect(ActionClearCounter, &QAction::triggered, this, &TFormLogRx::ActionClearCounterExecute);
  // Each toggle writes its state straight into the rows' flag, so setChecked in RestoreSettings
  // also reaches the rows when the state changes.
  connect(ActionRecordAll, &QAction::toggled, this, [this](bool on) { Rows.RecordAll = on; });
  connect(ActionScroll, &QAction::toggled, this, [this](bool on) { Rows.Scroll = on; });

  auto *bar = addToolBar(tr("Log"));
  bar->setObjectName(QStringLiteral("ToolBarLog"));
  bar->setToolButtonStyle(Qt::ToolButtonIconOnly); // the texts are the buttons' tool tips
  bar->setIconSize(QSize(16, 16));
  // A null entry marks a separator. Because one list fills both bars, the toolbar and the popup
  // show the same actions in the same order.
  const QList<QAction *> actions{ActionSave,
                                 ActionSaveAs,
                                 nullptr,
                                 ActionDeleteList,
                                 ActionSetTimeOrigin,
                                 ActionDeleteTimeOrigin,
                                 ActionClearCounter,
                                 nullptr,
                                 ActionRecordAll,
                                 ActionScroll};
  auto *popup = new QMenu(this);
  for (QAction *a : actions) {
    if (a == nullptr) {
      bar->addSeparator();
      popup->addSeparator();
    } else {
      bar->addAction(a);
      popup->addAction(a);
    }
  }
  ListView->setContextMenuPolicy(Qt::CustomContextMenu);
  // The request position is in viewport coordinates and is mapped to global coordinates for the
  // popup.
  connect(ListView, &QWidget::customContextMenuRequested, this,
          [this, popup](const QPoint &pos) { popup->popup(ListView->viewport()->mapToGlobal(pos)); });

  // This is the default file prompt. It opens in SaveDir, appends Extension when no suffix is
  // typed, and returns empty on cancel or when no file is chosen.
  AskFileName = [this] {
    QFileDialog dialog(this, SaveTitle, SaveDir, SaveFilter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(Extension);
    return dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()
               ? dialog.selectedFiles().first()
               : QString();
  };
  resize(640, 360);
  UpdateCaption();
  PrepareForm(this);
}

void TFormLogRx::showEvent(QShowEvent *event) {
  Rows.SetVisible(true);
  QMainWindow::showEvent(event);
}

void TFormLogRx::hideEvent(QHideEvent *event) {
  // A minimised window still logs; only a hidden one stops.
  if (!isVisible()) Rows.SetVisible(false);
  QMainWindow::hideEvent(event);
}

void TFormLogRx::UpdateCaption() {
  // For example, a saved file gives "caption - [path]", and no file gives the bare caption.
  setWindowTitle(FileName.isEmpty() ? BaseCaption : BaseCaption + QStringLiteral(" - [") + FileName + "]");
}

int TFormLogRx::SelectedRow() const {
  const QModelIndexList rows = ListView->selectionModel()->selectedRows();
  // With single selection the first selected row is the only one. The -1 for no selection is
  // passed unchanged to SetTimeOrigin and ClearCounter.
  return rows.isEmpty() ? -1 : rows.first().row();
}

void TFormLogRx::SaveLog(bool saveAs) {
  // Save asks for a name only on the first save, and Save As always asks. A cancelled prompt
  // leaves FileName unchanged and saves nothing.
  if (saveAs || FileName.isEmpty()) {
    const QString path = AskFileName ? AskFileName() : QString();
    if (path.isEmpty()) return;
    FileName = path;
    // The folder is remembered for the next dialog and is written to the settings.
    SaveDir = QFileInfo(path).absolutePath();
    UpdateCaption();
  }
  std::string reason;
  // Any nonzero result shows the reason the rows returned.
  if (Rows.SaveToFile(FileName.toStdString(), &reason) != 0)
    AppMessageBox(tr("The log cannot be saved:") + QStringLiteral("\n\n") + QString::fromStdString(reason),
                  MbIconError);
}

void TFormLogRx::ActionDeleteListExecute() {
  // Anything other than Yes keeps the list.
  if (AppMessageBox(tr("Clear all list entries ?"), MbYesNo | MbIconQuestion) != IdYes) return;
  Rows.Clear();
}

void TFormLogRx::ActionSetTimeOriginExecute() {
  Rows.SetTimeOrigin(SelectedRow());
}

void TFormLogRx::ActionDeleteTimeOriginExecute() {
  Rows.DeleteTimeOrigin();
}

void TFormLogRx::ActionClearCounterExecute() {
  Rows.ClearCounter(SelectedRow());
}

ColWidthList TFormLogRx::ColumnWidths() const {
  ColWidthList list{};
  // At most ColWidthMax widths are taken, even when the model has more columns.
  list.Count = std::min(Model->columnCount(), ColWidthMax);
  for (int c = 0; c < list.Count; ++c)
    list.Width[c] = ListView->columnWidth(c);
  return list;
}

void TFormLogRx::SetColumnWidths(const ColWidthList &widths) {
  // Only the smallest of the three counts is applied. A width of zero or below keeps the column's
  // current width.
  const int n = std::min({widths.Count, Model->columnCount(), ColWidthMax});
  for (int c = 0; c < n; ++c)
    if (widths.Width[c] > 0) ListView->setColumnWidth(c, widths.Width[c]);
}

void TFormLogRx::StoreSettings(DAppPar &par) {
  // Any object name other than FormLogObjRx writes to the variables section.
  const std::string section =
      objectName() == QLatin1String("FormLogObjRx") ? "TFormLogObjRx" : "TFormLogVarRx";
  // The geometry is stored as Base64 so that it fits a text ini value.
  par.WriteIniString(section, "Geometry", saveGeometry().toBase64().toStdString());
  par.WriteIniString(section, "RecordAll", ActionRecordAll->isChecked() ? "1" : "0");
  par.WriteIniString(section, "Scroll", ActionScroll->isChecked() ? "1" : "0");
  par.WriteIniString(section, "SaveDialogInitialDir", SaveDir.toStdString());
}

void TFormLogRx::RestoreSettings(const DAppPar &par) {
  const std::string section =
      objectName() == QLatin1String("FormLogObjRx") ? "TFormLogObjRx" : "TFormLogVarRx";
  const QByteArray geometry =
      QByteArray::fromBase64(QByteArray::fromStdString(par.ReadIniString(section, "Geometry", "")));
  // Empty geometry, as on a first start, keeps the size set in Build.
  if (!geometry.isEmpty()) restoreGeometry(geometry);
  // The flags follow the check items.
  ActionRecordAll->setChecked(par.ReadIniString(section, "RecordAll", "0") == "1");
  // Defaults when no value is stored: Record all is off and Scroll is on.
  ActionScroll->setChecked(par.ReadIniString(section, "Scroll", "1") == "1");
  SaveDir = QString::fromStdString(par.ReadIniString(section, "SaveDialogInitialDir", ""));
}

TFormLogObjRx::TFormLogObjRx(QWidget *parent)
    : TFormLogRx(DCanLogKind::Objects, QStringLiteral("FormLogObjRx"), parent) {
  // The objects log has five columns, and the save dialog appends "lgo" to names typed without a
  // suffix.
  Build(tr("Vexo - RX-CAN-Objects"),
        {tr("Name"), tr("Cob-ID"), tr("Time Stamp"), tr("Counter"), tr("Data HEX")},
        tr("Save the Log of RX-CAN-Objects"), tr("Log RX-CAN-Objects (*.lgo);;All files (*)"),
        QStringLiteral("lgo"));
}

TFormLogVarRx::TFormLogVarRx(QWidget *parent)
    : TFormLogRx(DCanLogKind::Variables, QStringLiteral("FormLogVarRx"), parent) {
  // The variables log has four columns and the suffix "lgv".
  Build(tr("Vexo - RX-CAN-Variables"), {tr("Name"), tr("Value"), tr("Time Stamp"), tr("Counter")},
        tr("Save the log of RX-CAN-Variables"), tr("Log RX-CAN-Variables (*.lgv);;All files (*)"),
        QStringLiteral("lgv"));
}
