#pragma once
// The program's entry point: command line, single instance, start-up order, last status, the
// "/x" run, and the message loop.

#include <QString>

class TFormControlCenter;

// Runs the program; returns its exit status.
int VexoMain(int argc, char **argv);

// Picks Qt's offscreen platform when there is no display to show windows on (before the
// application object exists) and returns true then. Does nothing when a platform was chosen
// explicitly.
bool ChooseQtPlatform();

// Ends the message loop with `exitCode` (the end of a "/x" run while RunFileMode is set).
void AppTerminate(int exitCode);

// Starts the file of "/x" (or of a hand-over) with the script window's run operation when that
// window exists, else with the unattended runner; the end of the run ends the program while
// RunFileMode is set.
void StartRunFile(TFormControlCenter &cc, const QString &fileName);
