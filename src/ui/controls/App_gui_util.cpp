/*
 * Implements the GUI-side helpers. The message box turns bit flags into Qt buttons and an icon,
 * and turns the clicked button back into an Id value. The other helpers are a delay that pumps
 * events, caption fixing, window visibility and position kept through DAppPar, screen fitting,
 * font and serial-port lookup, modal shutdown and a replaceable URL opener. RestoreFormPosition
 * moves a window and then calls KeepOnScreen, which relies on FitInside. InstallDialogMessageBox
 * routes AppMessageBox to DialogMessageBox, or to ConsoleMessageBox on an invisible platform.
 */
#include "controls/App_gui_util.h"

#include "base/App_debug.h"
#include "base/App_par.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSerialPortInfo>
#include <QThread>
#include <QUrl>
#include <QWidget>

#include <algorithm>
#include <thread>

namespace {

// The product name that PrepareForm writes into captions.
const QString ProductName = QStringLiteral("Vexo");

struct ButtonDef {
  QMessageBox::StandardButton Button;
  int Id;
};

// The low four bits choose the button set, and any value not listed gets a single OK. The order of
// each set is the order the buttons are added and searched in DialogMessageBox.
std::vector<ButtonDef> ButtonsOf(unsigned flags) {
  switch (flags & 0xF) {
  case MbOkCancel:
    return {{QMessageBox::Ok, IdOk}, {QMessageBox::Cancel, IdCancel}};
  case MbAbortRetryIgnore:
    return {{QMessageBox::Abort, IdAbort}, {QMessageBox::Retry, IdRetry}, {QMessageBox::Ignore, IdIgnore}};
  case MbYesNoCancel:
    return {{QMessageBox::Yes, IdYes}, {QMessageBox::No, IdNo}, {QMessageBox::Cancel, IdCancel}};
  case MbYesNo:
    return {{QMessageBox::Yes, IdYes}, {QMessageBox::No, IdNo}};
  case MbRetryCancel:
    return {{QMessageBox::Retry, IdRetry}, {QMessageBox::Cancel, IdCancel}};
  default:
    return {{QMessageBox::Ok, IdOk}};
  }
}

} // namespace

void DelayWithMessages(uint16_t ms) {
  // Events are processed only on the GUI thread while an application object exists. Any other
  // caller only sleeps.
  if (qApp && QThread::currentThread() == qApp->thread())
    QCoreApplication::processEvents(QEventLoop::AllEvents);
  // With ms 0 the call only processes events.
  if (ms != 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void PrepareForm(QWidget *window) {
  if (!window) return;
  QString caption = window->windowTitle();
  if (caption.isEmpty()) {
    caption = ProductName;
  } else {
    // Only the first case-insensitive occurrence is rewritten, in the canonical spelling of
    // ProductName, and the rest of the caption is kept.
    const qsizetype pos = caption.indexOf(ProductName, 0, Qt::CaseInsensitive);
    if (pos >= 0) caption.replace(pos, ProductName.size(), ProductName);
  }
  window->setWindowTitle(caption);
}

void SyncFormShowing(QWidget *window, bool store, const DAppPar &par) {
  if (!window) return;
  // The object name is the settings key, so two windows with the same object name share one flag.
  const std::string name = window->objectName().toStdString();
  if (store)
    par.WriteFormShowing(name, window->isVisible());
  else if (par.ReadFormShowing(name))
    window->show();
}

QRect FitInside(const QRect &frame, const QRect &area) {
  if (area.isEmpty()) return frame;
  // The size is clamped first, so the four moves below can never push one edge out while pulling
  // the other in. Example: a frame at x 1800 with width 400, in an area with right edge 1919,
  // keeps width 400 and moves right to 1919, so its left edge becomes 1520.
  QRect r(frame.topLeft(),
          QSize(std::min(frame.width(), area.width()), std::min(frame.height(), area.height())));
  if (r.right() > area.right()) r.moveRight(area.right());
  if (r.bottom() > area.bottom()) r.moveBottom(area.bottom());
  if (r.left() < area.left()) r.moveLeft(area.left());
  if (r.top() < area.top()) r.moveTop(area.top());
  return r;
}

void KeepOnScreen(QWidget *window) {
  if (!window || window->isMaximized() || window->isFullScreen()) return;
  const QRect frame = window->frameGeometry();
  // The screen is chosen by the frame's centre, so a window straddling two screens is fitted to
  // the one holding most of its middle.
  QScreen *screen = QGuiApplication::screenAt(frame.center());
  if (!screen) screen = QGuiApplication::primaryScreen();
  if (!screen) return;
  const QRect fitted = FitInside(frame, screen->availableGeometry());
  // An already fitting window is neither resized nor moved.
  if (fitted == frame) return;
  // The frame's decoration stays as it is: the client area shrinks by what the frame lost.
  if (fitted.size() != frame.size())
    window->resize(window->width() - (frame.width() - fitted.width()),
                   window->height() - (frame.height() - fitted.height()));
  // move places the frame's top-left corner, which is the point FitInside computed.
  window->move(fitted.topLeft());
}

void StoreFormPosition(const QWidget *window, const DAppPar &par, const std::string &section) {
  // A window never shown nor placed has no place yet (its position reads 0 0): storing that would
  // open it in the screen's corner next time instead of where it belongs.
  if (!window || !(window->testAttribute(Qt::WA_WState_Created) || window->testAttribute(Qt::WA_Moved)))
    return;
  const QPoint p = window->pos();
  // The value is written as "x y", for example "120 80".
  par.WriteIniString(section, "Position", std::to_string(p.x()) + ' ' + std::to_string(p.y()));
}

void RestoreFormPosition(QWidget *window, const DAppPar &par, const std::string &section) {
  if (!window) return;
  const QStringList parts = QString::fromStdString(par.ReadIniString(section, "Position", ""))
                                .split(QLatin1Char(' '), Qt::SkipEmptyParts);
  // A missing or malformed entry leaves the window where it is, and KeepOnScreen is not called.
  if (parts.size() != 2) return;
  bool okX = false, okY = false;
  const int x = parts[0].toInt(&okX), y = parts[1].toInt(&okY);
  if (!okX || !okY) return;
  window->move(x, y);
  KeepOnScreen(window);
}

bool FontInstalled(const QString &faceName) {
  // Only the first 31 characters are compared, so a longer name matches a family equal to its
  // first 31 characters.
  const QString face = faceName.left(31);
  if (face.isEmpty()) return false;
  const QStringList families = QFontDatabase::families();
  for (const QString &f : families)
    if (f.compare(face, Qt::CaseInsensitive) == 0) return true;
  return false;
}

bool EnumComPorts(QStringList &list) {
  const auto ports = QSerialPortInfo::availablePorts();
  for (const QSerialPortInfo &p : ports)
    list.append(p.portName());
  // Appends without clearing, and it returns true even when no port is found.
  return true;
}

int vexo::DialogMessageBox(const QString &title, const QString &text, unsigned flags) {
  QMessageBox box;
  box.setWindowTitle(title);
  box.setText(text);
  // Bits 4 to 7 choose the icon; any other value shows none.
  switch (flags & 0xF0) {
  case MbIconError:
    box.setIcon(QMessageBox::Critical);
    break;
  case MbIconQuestion:
    box.setIcon(QMessageBox::Question);
    break;
  case MbIconWarning:
    box.setIcon(QMessageBox::Warning);
    break;
  case MbIconInformation:
    box.setIcon(QMessageBox::Information);
    break;
  default:
    box.setIcon(QMessageBox::NoIcon);
    break;
  }
  const auto buttons = ButtonsOf(flags);
  for (const auto &b : buttons)
    box.addButton(b.Button);
  if (flags & MbTopmost) box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
  // The box is shown and raised before exec, so it comes to the front before the modal loop
  // starts.
  if (flags & (MbSetForeground | MbTopmost)) {
    box.show();
    box.raise();
    box.activateWindow();
  }
  box.exec();
  QAbstractButton *clicked = box.clickedButton();
  for (const auto &b : buttons)
    if (clicked == box.button(b.Button)) return b.Id;
  // Closed with Escape or the window's close button.
  for (const auto &b : buttons)
    if (b.Id == IdCancel) return IdCancel;
  // When there is no Cancel button, a one-button box returns that button's Id, and any other box
  // returns IdCancel. Example: a Yes/No box closed without a click yields IdCancel.
  return buttons.size() == 1 ? buttons.front().Id : IdCancel;
}

void CloseModalWindows() {
  // Each close takes the window off the modal stack; the bound guards against one that refuses.
  for (int attempt = 0; attempt < 64; ++attempt) {
    QWidget *w = QApplication::activeModalWidget();
    if (!w) return;
    // reject ends a dialog's exec with the rejected result rather than just hiding it.
    if (auto *dialog = qobject_cast<QDialog *>(w))
      dialog->reject();
    else
      w->close();
  }
}

namespace vexo {

bool InvisiblePlatform() {
  const QString name = QGuiApplication::platformName();
  return name == QLatin1String("offscreen") || name == QLatin1String("minimal");
}

void InstallDialogMessageBox() {
  SetMessageBoxDialog([](const QString &title, const QString &text, unsigned flags) {
    // Nobody can see, let alone click, a box on a platform without a screen: it would stop the
    // program for good.
    if (InvisiblePlatform()) return ConsoleMessageBox(title, text, flags);
    return DialogMessageBox(title, text, flags);
  });
}

namespace {
// GUI thread only, like the windows that open addresses.
std::function<bool(const QUrl &)> &UrlOpener() {
  // A function-local static that stays empty until SetUrlOpener fills it.
  static std::function<bool(const QUrl &)> opener;
  return opener;
}
} // namespace

void SetUrlOpener(std::function<bool(const QUrl &url)> opener) {
  UrlOpener() = std::move(opener);
}

bool OpenInBrowser(const QUrl &url) {
  // An empty opener falls back to the desktop's handler, and both paths show the warning on
  // failure.
  const bool opened = UrlOpener() ? UrlOpener()(url) : QDesktopServices::openUrl(url);
  if (!opened)
    AppMessageBox(
        QCoreApplication::translate("AppGuiUtil", "No web browser was found to show\n%1").arg(url.toString()),
        MbIconWarning | MbSetForeground);
  return opened;
}

} // namespace vexo
