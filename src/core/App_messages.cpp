#include "core/App_messages.h"

#include "base/App_debug.h"
#include "base/App_tr.h"
#include "base/Ini_file.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QThread>
#include <QTranslator>

#include <cstdarg>
#include <cstdio>

namespace {

// Main thread only, like every message box.
vexo::MessageBoxHandler &Handler() {
  static vexo::MessageBoxHandler handler;
  return handler;
}

vexo::MessageBoxHandler &Dialog() {
  static vexo::MessageBoxHandler dialog;
  return dialog;
}

QString &Language() {
  static QString lang = QStringLiteral("en");
  return lang;
}

const QString ProductName = QStringLiteral("Vexo");

// QCoreApplication::translate is thread-safe; the translators are installed before threads start.
std::string TranslateCoreText(const char *context, const char *text) {
  return QCoreApplication::translate(context, text).toStdString();
}

} // namespace

QString AppMessageBoxTitle(const QString &caption) {
  return caption.isEmpty() ? ProductName : ProductName + QStringLiteral(" - ") + caption;
}

int AppMessageBox(const QString &text, unsigned flags, const QString &caption) {
  const QString title = AppMessageBoxTitle(caption);
  if (Handler()) return Handler()(title, text, flags);
  if (!qApp || QThread::currentThread() != qApp->thread()) {
    // No dialog outside the main thread: the text still reaches the user through the debug log.
    DebugPrint("%s: %s\n", title.toUtf8().constData(), text.toUtf8().constData());
    return vexo::DefaultButton(flags);
  }
  if (Dialog()) return Dialog()(title, text, flags);
  return vexo::ConsoleMessageBox(title, text, flags);
}

int ErrorMessageF(const char *format, ...) {
  va_list args;
  va_start(args, format);
  const QString text = QString::vasprintf(format, args);
  va_end(args);
  const QByteArray utf8 = text.toUtf8();
  DebugPrint("%s", utf8.constData());
  return AppMessageBox(text, MbIconError);
}

namespace vexo {

void SetMessageBoxHandler(MessageBoxHandler handler) {
  Handler() = std::move(handler);
}

void SetMessageBoxDialog(MessageBoxHandler dialog) {
  Dialog() = std::move(dialog);
}

int DefaultButton(unsigned flags) {
  switch (flags & 0xF) {
  case MbAbortRetryIgnore:
    return IdAbort;
  case MbYesNoCancel:
  case MbYesNo:
    return IdYes;
  case MbRetryCancel:
    return IdRetry;
  default:
    return IdOk;
  }
}

int ConsoleMessageBox(const QString &title, const QString &text, unsigned flags) {
  const QByteArray line = (title + QStringLiteral(": ") + text + QLatin1Char('\n')).toUtf8();
  std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
  std::fflush(stderr);
  return DefaultButton(flags);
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
  if (lang.isEmpty() || lang == QLatin1String("default")) lang = SystemLanguage();
  Language() = lang;
  // Texts of the core (status lines, error reasons) follow the same catalogue.
  SetTranslateHook(&TranslateCoreText);
  if (!QCoreApplication::instance() || lang == QLatin1String("en")) return lang;

  // The translators live as long as the application: they are children of it.
  auto *own = new QTranslator(QCoreApplication::instance());
  if (own->load(QStringLiteral(":/i18n/vexo_") + lang + QStringLiteral(".qm")))
    QCoreApplication::installTranslator(own);
  else
    delete own;
  auto *qt = new QTranslator(QCoreApplication::instance());
  if (qt->load(QStringLiteral("qtbase_") + lang, QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    QCoreApplication::installTranslator(qt);
  else
    delete qt;
  return lang;
}

} // namespace vexo
