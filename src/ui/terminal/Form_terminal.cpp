/*
 * Builds the serial terminal window and wires it to the port module. Received chunks go through
 * AppendText into both the kept log Received and the view SeTerm. Typed keys go from the view's
 * OnKey to the port, and a local echo is added to both the log and the view. Save writes Received,
 * or, when the log cannot be rendered, the view's remaining lines after a notice. A timer that
 * runs only while the window shows compares the port's counters with those seen at the last poll
 * to light RxD, TxD and ERR.
 */
#include "terminal/Form_terminal.h"

#include "base/App_par.h"
#include "base/File_util.h"
#include "comm/Dmo_com_asi.h"
#include "controls/App_gui_util.h"

#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QPainter>
#include <QStatusBar>
#include <QTextBlock>
#include <QToolBar>

namespace {

const char *const FormSection = "TFormTerminal";

// The serial port's own messages are translated where they are raised (below the windows); named
// here so that the catalogue tools keep them.
[[maybe_unused]] const char *const ComAsiTexts[] = {
    QT_TRANSLATE_NOOP("TDmoComAsi", "\"%1\" serial interface cannot be opened."),
    QT_TRANSLATE_NOOP("TDmoComAsi", "\"%1\" serial interface cannot be closed."),
};
constexpr int LightSize = 12;
constexpr int LightPollMs = 100; // a light stays lit one poll after the activity that lit it

} // namespace

// --- TDxStatusLight

TDxStatusLight::TDxStatusLight(const QColor &lit, const QColor &unlit, QWidget *parent)
    : QLabel(parent), LitColour(lit), UnlitColour(unlit) {
  // The label is 4 pixels wider and taller than the drawn light, leaving a margin around the
  // circle.
  setFixedSize(LightSize + 4, LightSize + 4);
  // Lit starts true so that the SetLit(false) below gets past its early return and draws the unlit
  // pixmap once.
  Lit = true;
  SetLit(false);
}

void TDxStatusLight::SetLit(bool lit) {
  // Redraws only on a change; UpdateLights calls this on every poll, so a light that stays the
  // same costs nothing.
  if (lit == Lit) return;
  Lit = lit;
  QPixmap pm(LightSize, LightSize);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::darkGray);
  p.setBrush(lit ? LitColour : UnlitColour);
  // The ellipse spans LightSize - 1 pixels so that its outline fits inside the pixmap.
  p.drawEllipse(0, 0, LightSize - 1, LightSize - 1);
  p.end();
  setPixmap(pm);
}

// --- TFormTerminal

TFormTerminal::TFormTerminal(TDmoComAsi *com, QWidget *parent) : QMainWindow(parent), Com(com) {
  setObjectName(QStringLiteral("FormTerminal"));
  setWindowTitle(tr("Vexo - Terminal"));
  PrepareForm(this);
  // BaseCaption keeps the title as it stands after PrepareForm; SaveLog appends the log's path to
  // it.
  BaseCaption = windowTitle();

  SeTerm = new TFrameSynEdit(this);
  setCentralWidget(SeTerm);
  // Typed characters reach the port through SeTermKeyPress; the view itself is read-only.
  SeTerm->Edit->OnKey = [this](char c) { SeTermKeyPress(c); };

  auto *toolbar = addToolBar(tr("Terminal tools"));
  toolbar->setObjectName(QStringLiteral("TBXToolbar"));
  auto *term = new QLabel(tr("Term"), toolbar);
  term->setStyleSheet(QStringLiteral("QLabel { font-weight: bold; color: navy; padding: 0 6px; }"));
  toolbar->addWidget(term);
  auto make = [this](const char *name, const QString &caption, const QString &hint) {
    auto *a = new QAction(caption, this);
    a->setObjectName(QString::fromLatin1(name));
    a->setToolTip(hint);
    a->setStatusTip(hint);
    return a;
  };
  ActionSave = make("ActionSave", tr("&Save"), tr("Save"));
  ActionSaveAs = make("ActionSaveAs", tr("S&ave as ..."), tr("Save as ..."));
  ActionClear = make("ActionClear", tr("&Clear"), tr("Clear Terminal Screen"));
  ActionLocalEcho =
      make("ActionLocalEcho", tr("Local &echo"), tr("Show what is typed (for devices that do not echo)"));
  ActionLocalEcho->setCheckable(true);
  // On by default; RestoreSettings overrides it with the stored LocalEcho value, which is also on
  // when missing.
  ActionLocalEcho->setChecked(true);
  connect(ActionSave, &QAction::triggered, this, [this] { ActionSaveExecute(); });
  connect(ActionSaveAs, &QAction::triggered, this, [this] { ActionSaveAsExecute(); });
  connect(ActionClear, &QAction::triggered, this, [this] { ActionClearExecute(); });
  toolbar->addAction(ActionSave);
  toolbar->addAction(ActionSaveAs);
  toolbar->addSeparator();
  toolbar->addAction(ActionClear);
  toolbar->addSeparator();
  toolbar->addAction(ActionLocalEcho);

  auto *lights = new QWidget(this);
  auto *row = new QHBoxLayout(lights);
  row->setContentsMargins(4, 0, 4, 0);
  ApdStatusLightRxD = new TDxStatusLight(QColor(0, 255, 0), QColor(0, 100, 0), lights);
  ApdStatusLightTxD = new TDxStatusLight(Qt::yellow, QColor(128, 128, 0), lights);
  ApdStatusLightErr = new TDxStatusLight(Qt::red, QColor(128, 0, 0), lights);
  const std::pair<QString, TDxStatusLight *> named[] = {
      {tr("RxD"), ApdStatusLightRxD}, {tr("TxD"), ApdStatusLightTxD}, {tr("ERR"), ApdStatusLightErr}};
  for (const auto &[label, light] : named) {
    row->addWidget(new QLabel(label, lights));
    row->addWidget(light);
    row->addSpacing(8);
  }
  row->addStretch();
  statusBar()->setObjectName(QStringLiteral("TBXStatusBar1"));
  statusBar()->addWidget(lights, 1);

  // An empty result means cancelled, and SaveLog then writes nothing.
  AskFileName = [this] {
    QFileDialog dialog(this, tr("Save the Terminal log"), SaveDir, tr("Terminal log (*.lgt);;All files (*)"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(QStringLiteral("lgt"));
    // Prefills the name field with *.lgt; the default suffix adds .lgt to a name typed without
    // one.
    dialog.selectFile(QStringLiteral("*.lgt"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return QString();
    return dialog.selectedFiles().first();
  };

  // Started in showEvent and stopped in hideEvent, so the lights poll only while the window shows.
  LightTimer.setInterval(LightPollMs);
  connect(&LightTimer, &QTimer::timeout, this, [this] { UpdateLights(); });

  SeTerm->Clear();
  // Makes AppendText the port's terminal callback; the destructor and DetachCom clear it, so the
  // port does not call into this window after it has gone.
  if (Com) Com->SetTerminal([this](const char *text, size_t length) { AppendText(text, length); });
  resize(640, 400);
}

TFormTerminal::~TFormTerminal() {
  LightTimer.stop();
  if (Com) Com->SetTerminal(nullptr);
}

// With Com null, UpdateLights and SeTermKeyPress return at once and the destructor no longer
// touches the module.
void TFormTerminal::DetachCom() {
  if (Com) Com->SetTerminal(nullptr);
  Com = nullptr;
}

void TFormTerminal::AppendText(const char *text, size_t length) {
  // Both get the chunk: Received keeps everything since the last Clear, while the view keeps at
  // most its MaxLines lines.
  Received.Append(text, length);
  SeTerm->AppendText(text, length);
}

void TFormTerminal::ActionClearExecute() {
  Received.Clear();
  SeTerm->Clear();
}

void TFormTerminal::SeTermKeyPress(char c) {
  // Dropped when the port is closed; a device's echo, if any, or the local echo shows it.
  if (!Com || !Com->IsOpen()) return;
  // A nonzero SendChar result means the character was not sent, so nothing is echoed; with local
  // echo off, only the device's own echo shows.
  if (Com->SendChar(c) != 0 || !ActionLocalEcho->isChecked()) return;
  Received.Append(&c, 1); // saved as shown: the requests beside their answers
  SeTerm->AppendEcho(&c, 1);
}

void TFormTerminal::SaveLog(bool saveAs) {
  // Asks for a name on Save as, or on the first Save when no file is known yet; a cancelled dialog
  // returns before anything is written.
  if (LogFileName.isEmpty() || saveAs) {
    const QString path = AskFileName ? AskFileName() : QString();
    if (path.isEmpty()) return;
    LogFileName = path;
    SaveDir = QFileInfo(path).absolutePath();
    setWindowTitle(BaseCaption + QStringLiteral(" - [") + path + QStringLiteral("]"));
  }
  // Moves the view's queued text into the document before the fallback below reads its lines.
  SeTerm->Flush();
  // Everything received since the last Clear, one line per line, each ending in a line feed;
  // characters as UTF-8.
  std::string text, reason;
  // Example: after 12000 received lines a failing Render leaves the view's at most 10000 lines;
  // the file then starts with the notice giving the document's block count, followed by those
  // lines.
  if (!Received.Render(text, &reason)) {
    // The kept log failed: the view's lines are what is left, and the file and the user are told
    // that older lines may be missing.
    QString shown = tr("[The terminal's full log was lost (%1): only the %2 lines the view keeps "
                       "are saved; older lines are missing.]")
                        .arg(QString::fromStdString(reason))
                        .arg(SeTerm->Edit->document()->blockCount()) +
                    QLatin1Char('\n');
    statusBar()->showMessage(shown.trimmed());
    for (QTextBlock b = SeTerm->Edit->document()->begin(); b.isValid(); b = b.next())
      shown += b.text() + QLatin1Char('\n');
    text = shown.toStdString();
  }
  // On failure the new file name and title set above stay, but the view is not marked as saved.
  if (vexo::WriteFileAtomic(LogFileName.toStdString(), text, &reason) != 0) {
    AppMessageBox(tr("The terminal log cannot be saved:\n%1").arg(QString::fromStdString(reason)),
                  MbIconError);
    return;
  }
  // Reached only after a successful write: records the file on the view and marks the document
  // unmodified.
  SeTerm->FileName = LogFileName;
  SeTerm->FileTime = QFileInfo(LogFileName).lastModified();
  SeTerm->Edit->document()->setModified(false);
}

void TFormTerminal::UpdateLights() {
  if (!Com) return;
  // Example: RxCount went from 40 to 47 since the last poll, so RxD lights; at the next poll it
  // still reads 47 and RxD goes out, lit for one 100 ms poll.
  const uint32_t rx = Com->RxCount(), tx = Com->TxCount(), err = Com->ErrCount();
  ApdStatusLightRxD->SetLit(rx != SeenRx);
  ApdStatusLightTxD->SetLit(tx != SeenTx);
  ApdStatusLightErr->SetLit(err != SeenErr);
  SeenRx = rx;
  SeenTx = tx;
  SeenErr = err;
}

void TFormTerminal::showEvent(QShowEvent *event) {
  QMainWindow::showEvent(event);
  LightTimer.start();
}

void TFormTerminal::hideEvent(QHideEvent *event) {
  LightTimer.stop();
  QMainWindow::hideEvent(event);
}

void TFormTerminal::changeEvent(QEvent *event) {
  QMainWindow::changeEvent(event);
  // Gives the view keyboard focus whenever the window becomes active, so typing goes straight to
  // the port.
  if (event->type() == QEvent::ActivationChange && isActiveWindow()) SeTerm->Edit->setFocus();
}

void TFormTerminal::StoreSettings(DAppPar &par) {
  // Geometry and tool bar state are stored as Base64 text.
  par.WriteIniString(FormSection, "Geometry", saveGeometry().toBase64().toStdString());
  par.WriteIniString(FormSection, "State", saveState().toBase64().toStdString());
  par.WriteIniString(FormSection, "SaveDialogInitialDir", SaveDir.toStdString());
  par.WriteIniString(FormSection, "LocalEcho", ActionLocalEcho->isChecked() ? "1" : "0");
}

void TFormTerminal::RestoreSettings(const DAppPar &par) {
  const QByteArray geometry =
      QByteArray::fromBase64(QByteArray::fromStdString(par.ReadIniString(FormSection, "Geometry", "")));
  // An empty or missing entry keeps the size set in the constructor.
  if (!geometry.isEmpty()) restoreGeometry(geometry);
  const QByteArray state =
      QByteArray::fromBase64(QByteArray::fromStdString(par.ReadIniString(FormSection, "State", "")));
  if (!state.isEmpty()) restoreState(state);
  SaveDir = QString::fromStdString(par.ReadIniString(FormSection, "SaveDialogInitialDir", ""));
  // Any stored value other than "0" turns echo on, and so does a missing entry.
  ActionLocalEcho->setChecked(par.ReadIniString(FormSection, "LocalEcho", "1") != "0");
}
