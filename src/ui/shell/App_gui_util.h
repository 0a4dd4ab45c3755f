#pragma once
// The shared helpers that need the GUI: the program's message box, a delay that keeps the GUI alive,
// window preparation, the font test, the serial port list and the translation in use.

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>

class DAppPar;
class QWidget;

// Message-box flags as the program uses them (icon, buttons, foreground/topmost bits).
enum : unsigned {
  MbOk = 0x0,
  MbOkCancel = 0x1,
  MbAbortRetryIgnore = 0x2,
  MbYesNoCancel = 0x3,
  MbYesNo = 0x4,
  MbRetryCancel = 0x5,
  MbIconError = 0x10,
  MbIconQuestion = 0x20,
  MbIconWarning = 0x30,
  MbIconInformation = 0x40,
  MbSetForeground = 0x10000,
  MbTopmost = 0x40000,
};

// Buttons a message box returns.
enum : int { IdOk = 1, IdCancel = 2, IdAbort = 3, IdRetry = 4, IdIgnore = 5, IdYes = 6, IdNo = 7 };

// Title of every message box: "Vexo", or "Vexo - <caption>".
QString AppMessageBoxTitle(const QString &caption);

// Shows a modal message box and returns the button that closed it. On a platform without a screen
// (offscreen) the text goes to standard error instead and the default button is the answer.
int AppMessageBox(const QString &text, unsigned flags, const QString &caption = QString());

// printf-style text in an error box (no caption); the same text goes to the debug log.
int ErrorMessageF(const char *format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

// Processes pending GUI events when called on the GUI thread, then sleeps `ms` milliseconds.
void DelayWithMessages(uint16_t ms);

// Product name into the caption ("Vexo" replaces itself in place, an empty caption becomes "Vexo").
// Texts are translated when the window builds them with tr(), since the translator is installed
// before any window exists.
void PrepareForm(QWidget *window);

// The window's "Showing" flag (key: object name + "Showing", section "AppLastStatus"): store writes
// whether it shows now, otherwise the flag is read and the window shown when it is set. One file
// access per call.
void SyncFormShowing(QWidget *window, bool store, const DAppPar &par);

// True when a font family of that name (first 31 characters) is installed.
bool FontInstalled(const QString &faceName);

// Appends the serial ports of the system (their names as QSerialPortInfo gives them); the list is
// not cleared first. Always true.
bool EnumComPorts(QStringList &list);

namespace vexo {

// Where message boxes go instead of a dialog: unattended runs write them to standard error, tests
// record them. The handler gets title, text and flags and returns the button. nullptr restores the
// dialog. GUI thread only.
using MessageBoxHandler = std::function<int(const QString &title, const QString &text, unsigned flags)>;
void SetMessageBoxHandler(MessageBoxHandler handler);

// Writes every message box to standard error and answers the default button (unattended runs).
int ConsoleMessageBox(const QString &title, const QString &text, unsigned flags);

// The dialog of AppMessageBox itself, whatever the platform.
int DialogMessageBox(const QString &title, const QString &text, unsigned flags);

// True on Qt's offscreen (or minimal) platform: windows exist but nobody sees them.
bool InvisiblePlatform();

// The translation in use: "en", "de", or another language code; set by InstallTranslation.
QString CurrentLanguage();

// The language chosen in the configuration dialog, read from its section of the settings file:
// "en", "de" or "default".
QString ReadLanguageChoice(const QString &iniFileName);

// The language of the environment: LANGUAGE (its first entry), LC_ALL, LC_MESSAGES, LANG, the
// first that is set; "en" for the C locale or when none is set.
QString SystemLanguage();

// Installs the program's catalogue (and Qt's own) for `choice` ("en", "de", or "default" for the
// system language) and points the core's AppTr at it. Needs the application object. Returns the
// language now in use.
QString InstallTranslation(const QString &choice);

} // namespace vexo
