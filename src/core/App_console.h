#pragma once
// The unattended run ("-x FILE --console"): the application core without any window, the script's
// output on stdout and stderr (other processes' output through the IPC server too), and the exit
// status of the run: 0 after a successful run, 1 after a script error, a missing file or a quit
// signal, 2 when the start itself fails (a bench file that cannot be used).
//
// The test bench run ("--pytest PATH... [-- OPTIONS]") is the same run with pytest as its script
// (Script_pytest.h): its exit status is pytest's; a quit signal stops the test in progress, pytest
// writes its report and the run ends with 2 (interrupted); a second signal ends it at once.
//
// Threads: the main thread, with a QCoreApplication (no QApplication: nothing here may create a
// widget) and the translation installed.

#include "core/App_cmd_line.h"

#include <QString>

class DQuitSignals;

// Runs cl's script (or its tests) and returns the exit status. quit: the program's quit signals (a
// signal stops the script and ends the run with 1; a second one ends it at once).
int RunConsole(const DCmdLine &cl, DQuitSignals &quit);

// "File for execution not found" with the path (translated).
QString RunFileNotFoundText(const QString &path);
