/*
 * GUI helpers shared by the program: message boxes, a delay that pumps events, window captions,
 * font and serial-port queries, and the choice and installation of the translation. Every message
 * box goes through AppMessageBox, which tries each route in turn: an installed handler, then the
 * debug log when off the GUI thread, then standard error on an invisible platform, and only then a
 * QMessageBox. The flags' low four bits pick the buttons and the next four bits pick the icon.
 * InstallTranslation sets the language that CurrentLanguage later reports.
 */
#include "shell/App_gui_util.h"

#include "base/App_debug.h"
#include "base/App_par.h"
#include "base/App_tr.h"
#include "base/Ini_file.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QSerialPortInfo>
#include <QThread>
#include <QTranslator>
#include <QWidget>

#include <cstdarg>
#include <cstdio>
#include <memory>
#include <thread>

namespace {

// GUI thread only, like every message box.
vexo::MessageBoxHandler &Handler() {
  // Empty until SetMessageBoxHandler is called; an empty std::function tests false in
  // AppMessageBox, so the dialog path is used.
  static vexo::MessageBoxHandler handler;
  return handler;
}

QString &Language() {
  // Stays "en" until InstallTranslation stores the resolved language.
  static QString lang = QStringLiteral("en");
  return lang;
}

const QString ProductName = QStringLiteral("Vexo");

// QCoreApplication::translate is thread-safe; the translators are installed before threads start.
std::string TranslateCoreText(const char *context, const char *text) {
  return QCoreApplication::translate(context, text).toStdString();
}

struct ButtonSpec {
  QMessageBox::StandardButton Button;
  int Id;
};

// The first entry is the default answer for the console and off-thread routes. For example,
// MbYesNo|MbIconQuestion is 0x24, which masks to 0x4 and gives Yes and No. An unlisted value such
// as 0x6 gives only Ok.
std::vector<ButtonSpec> ButtonsOf(unsigned flags) {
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

QString AppMessageBoxTitle(const QString &caption) {
  return caption.isEmpty() ? ProductName : ProductName + QStringLiteral(" - ") + caption;
}

int AppMessageBox(const QString &text, unsigned flags, const QString &caption) {
  const QString title = AppMessageBoxTitle(caption);
  // A set handler takes every box before the thread and platform checks are made.
  if (Handler()) return Handler()(title, text, flags);
  if (!qApp || QThread::currentThread() != qApp->thread()) {
    // No dialog outside the GUI thread: the text still reaches the user through the debug log.
    DebugPrint("%s: %s\n", title.toUtf8().constData(), text.toUtf8().constData());
    // The default button answers, so MbYesNoCancel returns IdYes here.
    return ButtonsOf(flags).front().Id;
  }
  // Nobody can see, let alone click, a box on a platform without a screen: it would stop the
  // program for good.
  if (vexo::InvisiblePlatform()) return vexo::ConsoleMessageBox(title, text, flags);
  return vexo::DialogMessageBox(title, text, flags);
}

int vexo::DialogMessageBox(const QString &title, const QString &text, unsigned flags) {
  QMessageBox box;
  box.setWindowTitle(title);
  box.setText(text);
  // Bits 0xF0 pick the icon; for example, 0x30 gives Warning, and any unlisted value gives no
  // icon.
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
  // The box is shown and raised before exec so that it comes to the front at once.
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
  // Here the box was closed without a click. A single-button box returns its own id, while MbYesNo
  // returns IdCancel even though it has no Cancel button.
  return buttons.size() == 1 ? buttons.front().Id : IdCancel;
}

int ErrorMessageF(const char *format, ...) {
  va_list args;
  va_start(args, format);
  // The formatted text goes to the debug log and then to an error box with no caption.
  const QString text = QString::vasprintf(format, args);
  va_end(args);
  const QByteArray utf8 = text.toUtf8();
  DebugPrint("%s", utf8.constData());
  return AppMessageBox(text, MbIconError);
}

void DelayWithMessages(uint16_t ms) {
  // Events are processed only on the GUI thread. Other threads just sleep, and ms 0 only pumps
  // events.
  if (qApp && QThread::currentThread() == qApp->thread())
    QCoreApplication::processEvents(QEventLoop::AllEvents);
  if (ms != 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void PrepareForm(QWidget *window) {
  if (!window) return;
  QString caption = window->windowTitle();
  if (caption.isEmpty()) {
    caption = ProductName;
  } else {
    // Only the first case-insensitive match is respelled; for example, "vexo - Script" becomes
    // "Vexo - Script".
    const qsizetype pos = caption.indexOf(ProductName, 0, Qt::CaseInsensitive);
    if (pos >= 0) caption.replace(pos, ProductName.size(), ProductName);
  }
  window->setWindowTitle(caption);
}

void SyncFormShowing(QWidget *window, bool store, const DAppPar &par) {
  if (!window) return;
  const std::string name = window->objectName().toStdString();
  // Reading can only show the window, never hide it.
  if (store)
    par.WriteFormShowing(name, window->isVisible());
  else if (par.ReadFormShowing(name))
    window->show();
}

bool FontInstalled(const QString &faceName) {
  // Faces longer than 31 characters are cut before a case-insensitive comparison, and an empty
  // name is never found.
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
  // Ports are appended to whatever the list already holds.
  return true;
}

namespace vexo {

void SetMessageBoxHandler(MessageBoxHandler handler) {
  // Moving in an empty handler brings back the normal routing.
  Handler() = std::move(handler);
}

int ConsoleMessageBox(const QString &title, const QString &text, unsigned flags) {
  const QByteArray line = (title + QStringLiteral(": ") + text + QLatin1Char('\n')).toUtf8();
  // The output is flushed at once so that the line appears even if the program stops next.
  std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
  std::fflush(stderr);
  return ButtonsOf(flags).front().Id;
}

bool InvisiblePlatform() {
  const QString name = QGuiApplication::platformName();
  return name == QLatin1String("offscreen") || name == QLatin1String("minimal");
}

QString CurrentLanguage() {
  return Language();
}

QString ReadLanguageChoice(const QString &iniFileName) {
  // The configuration dialog keeps its language radio buttons in its own window-state section.
  DxIniFile ini;
  ini.LoadFile(iniFileName.toStdString());
  if (ini.ReadBool("TDlgConfiguration", "RbtnLanguageEn", false)) return QStringLiteral("en");
  if (ini.ReadBool("TDlgConfiguration", "RbtnLanguageDe", false)) return QStringLiteral("de");
  return QStringLiteral("default");
}

QString SystemLanguage() {
  // The message language of the environment, in the order the C library looks at it; LANGUAGE may
  // list several languages, the first one counts.
  for (const char *name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
    // Only the first colon-separated entry counts. For example, "de_DE.UTF-8:en" becomes
    // "de_DE.UTF-8", then "de_DE", then "de"; "sr_RS@latin" becomes "sr".
    const QString value = qEnvironmentVariable(name).section(QLatin1Char(':'), 0, 0);
    if (value.isEmpty()) continue;
    const QString lang =
        value.section(QLatin1Char('.'), 0, 0).section(QLatin1Char('@'), 0, 0).section(QLatin1Char('_'), 0, 0);
    if (lang == QLatin1String("C") || lang == QLatin1String("POSIX")) return QStringLiteral("en");
    if (!lang.isEmpty()) return lang.toLower();
  }
  return QStringLiteral("en");
}

QString InstallTranslation(const QString &choice) {
  QString lang = choice;
  // An empty choice or "default" resolves to the environment's language.
  if (lang.isEmpty() || lang == QLatin1String("default")) lang = SystemLanguage();
  Language() = lang;
  // Texts of the core (status lines, error reasons) follow the same catalogue.
  SetTranslateHook(&TranslateCoreText);
  // English needs no catalogue, and without an application object no translator can be parented.
  if (!QCoreApplication::instance() || lang == QLatin1String("en")) return lang;

  // The translators live as long as the application: they are children of it.
  auto *own = new QTranslator(QCoreApplication::instance());
  // A catalogue that fails to load is deleted rather than left unused as a child of the
  // application.
  if (own->load(QStringLiteral(":/i18n/vexo_") + lang + QStringLiteral(".qm")))
    QCoreApplication::installTranslator(own);
  else
    delete own;
  auto *qt = new QTranslator(QCoreApplication::instance());
  // Qt's own texts, such as standard button labels, come from Qt's translations directory.
  if (qt->load(QStringLiteral("qtbase_") + lang, QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    QCoreApplication::installTranslator(qt);
  else
    delete qt;
  return lang;
}

} // namespace vexo
