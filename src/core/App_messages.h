#pragma once
// The program's messages to the user and its language, without any window: the message box as the
// program calls it (a dialog when the windows have installed one, standard error otherwise), and
// the catalogue in use. A run without windows uses these as they are; the windows install the
// dialog at start.
//
// Threads: message boxes on the main thread (elsewhere the text goes to the debug log); the
// language is set before other threads start and read anywhere.

#include <QString>

#include <functional>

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

// Shows a modal message box and returns the button that closed it: the handler's answer when one
// is set, else the installed dialog's, else the text goes to standard error and the default button
// is the answer. Off the main thread the text goes to the debug log.
int AppMessageBox(const QString &text, unsigned flags, const QString &caption = QString());

// printf-style text in an error box (no caption); the same text goes to the debug log.
int ErrorMessageF(const char *format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

namespace vexo {

// Where message boxes go instead of the dialog: unattended runs write them to standard error, tests
// record them. The handler gets title, text and flags and returns the button. nullptr restores the
// dialog. Main thread only.
using MessageBoxHandler = std::function<int(const QString &title, const QString &text, unsigned flags)>;
void SetMessageBoxHandler(MessageBoxHandler handler);
// The dialog itself, installed by the windows (nullptr: none, the text goes to standard error).
void SetMessageBoxDialog(MessageBoxHandler dialog);

// Writes every message box to standard error and answers the default button (unattended runs).
int ConsoleMessageBox(const QString &title, const QString &text, unsigned flags);
// The button a box with these flags answers by default.
int DefaultButton(unsigned flags);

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
