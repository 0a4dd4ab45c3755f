#pragma once
// The shared helpers that need the GUI: the message-box dialog, a delay that keeps the GUI alive,
// window preparation, the font test and the serial port list. The message box as the program
// calls it and the language are the core's (core/App_messages.h), included here for the windows.

#include "core/App_messages.h"

#include <QRect>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <string>

class DAppPar;
class QUrl;
class QWidget;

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

// The frame moved into the area, and made smaller where it does not fit, so that all of it lies
// inside (an empty area leaves the frame as it is).
QRect FitInside(const QRect &frame, const QRect &area);
// Moves (and if need be shrinks) the window so that its frame lies inside the available area of
// the screen it is on, or of the primary screen when it is on none.
void KeepOnScreen(QWidget *window);
// A window's or dialog's place between runs: "Position" ("x y" of its frame) in the section. The
// restored place is kept inside the available screen; no entry leaves the window where it is. A
// window that was never shown nor placed stores nothing.
void StoreFormPosition(const QWidget *window, const DAppPar &par, const std::string &section);
void RestoreFormPosition(QWidget *window, const DAppPar &par, const std::string &section);

// True when a font family of that name (first 31 characters) is installed.
bool FontInstalled(const QString &faceName);

// Appends the serial ports of the system (their names as QSerialPortInfo gives them); the list is
// not cleared first. Always true.
bool EnumComPorts(QStringList &list);

// Closes the modal windows from the top of the stack down (rejecting dialogs); a window that
// refuses to close is left after a bounded number of attempts. The quit signals' before-quit step.
void CloseModalWindows();

namespace vexo {

// The dialog of AppMessageBox itself, whatever the platform.
int DialogMessageBox(const QString &title, const QString &text, unsigned flags);

// True on Qt's offscreen (or minimal) platform: windows exist but nobody sees them.
bool InvisiblePlatform();

// Opens the address in the user's web browser (or the program the desktop names for it). When
// there is none, a message box says so and names the address, and the result is false.
bool OpenInBrowser(const QUrl &url);
// Tests: replaces the desktop's opener (an empty function restores it).
void SetUrlOpener(std::function<bool(const QUrl &url)> opener);

// Makes AppMessageBox show dialogs (standard error on an invisible platform). Called once the
// application object exists.
void InstallDialogMessageBox();

} // namespace vexo
