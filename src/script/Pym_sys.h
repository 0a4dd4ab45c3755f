#pragma once
// qz_sys: application identity, the script's pause/continue/stop callbacks and the output
// redirection helpers used by the qz.Vexo hooks.
//
// The host and the three callbacks live in the module's state, one per interpreter, and are touched
// only with the interpreter lock held (the host is read before an output call releases it).

#include <cstdint>
#include <memory>
#include <string>

struct _object;
typedef struct _object PyObject;
class DAppPar;
class DxPython;

PyObject *PyInit_qz_sys();

enum class QzCallback { Pause, Continue, Stop };

// Imports qz_sys into the current interpreter (interpreter lock held) and makes host the one its
// modules reach (nullptr: none, for an interpreter left running without its host). False when the
// module cannot be imported.
bool QzSysAttach(DxPython *host);
// The host of the current interpreter (interpreter lock held); null when none is attached.
DxPython *QzSysHost();
// Calls the script's callback of that kind with the argument 0 (interpreter lock held, the run's
// thread state current). An exception raised by the callback is printed and cleared.
void QzSysCallCallback(QzCallback kind);
// Drops the three callbacks (interpreter lock held).
void QzSysForget();
// The version text "a.b.c.d" packed into 32 bits, each part read as hexadecimal.
uint32_t QzSysPackVersion(const std::string &versionText);

// For a module function whose wait failed or ended early (interpreter lock held): when the user
// stopped the run, sets the user abort ("KeyboardInterrupt: UserAbort...") as the current
// exception -- after the script's stop callback has run -- and returns true; the function then
// returns null. Otherwise returns false and changes nothing.
bool QzTakeStop();
// The settings as the run in progress found them (DScriptContext::RunPar); fallback, not owned,
// when the context has no settings (null when there is none either).
std::shared_ptr<const DAppPar> QzSettings(const DAppPar *fallback = nullptr);
