#pragma once
// The program's command line. Two-character options ("/s", "-s", "/x PATH", "-x PATH") keep their
// historic meaning; the long options belong to this platform: "--sim[=BENCH]", "--console", "--help",
// "--version", "--convert IN OUT", "--record FILE", "--record-split SIZE", "--pytest PATH...".
// Everything after "--" belongs to pytest.
// Qt's own options ("-platform NAME", "-style NAME", ...) pass to Qt. Any other argument that starts
// with "-" is refused (UnknownOption), so a mistyped option never runs as if it were not there; other
// arguments are ignored, so a start from a file manager with extra arguments still works.

#include <QString>
#include <QStringList>

struct DCmdLine {
  bool StartHidden = false;  // "/s": no window at start, hidden to the tray
  bool RunFileGiven = false; // "/x" was present
  bool RunFileMode = false;  // "/x" named an existing file: start hidden, run it, end with it
  QString RunFileName;       // full path of the "/x" file; empty when "/x" was the last argument
  bool Sim = false;          // run against the simulated bench
  QString SimBench;          // full path of the bench file; empty: the default beside the program
  bool Console = false;      // unattended: output mirrored to stdout/stderr, exit status from the run
  bool Help = false;
  bool Version = false;
  QString UnknownOption;         // the first argument that looks like an option and is none; empty: none
  QString RecordFile;            // "--record FILE": every received frame into FILE for the whole run
  quint64 RecordSplitBytes = 0;  // "--record-split SIZE": a new numbered file every SIZE bytes; 0 one file
  bool Convert = false;          // "--convert IN OUT": convert a trace file and end, no window, no interface
  QString ConvertIn, ConvertOut; // full paths; empty when missing
  bool Pytest = false;           // "--pytest PATH... [-- OPTIONS]": run pytest unattended, no window
  QStringList PytestPaths;       // full paths (a "::test" suffix kept); empty: pytest's own choice
  QStringList PytestOptions;     // what followed "--", as given
};

// "100M", "512k", "2G", "4096": bytes (K, M, G are powers of 1024); 0 when the text is no size.
quint64 ParseByteSize(const QString &text);

// Examines `args` (without the program path) from first to last. Relative paths are expanded against
// `workingDir`. Pure apart from the existence check of the run file.
DCmdLine ParseCommandLine(const QStringList &args, const QString &workingDir);

// True when the arguments handed over by a second start ask to run a file: exactly two arguments,
// the first with "x" as its second character.
bool IsRunFileHandOver(const QStringList &args);

// What a second start hands to the running instance: "-x FILE" (absolute path) when a file was
// named, else nothing (the instance shows itself). `notApplied` gets the options the running
// instance cannot take over (it keeps its own bench and interfaces), for a note to the user.
QStringList HandOverArguments(const DCmdLine &cl, const QStringList &args, QStringList *notApplied);

// The line that refuses "--convert" without its two files (translated).
QString ConvertUsageText();

// The line that refuses an unknown option (translated).
QString UnknownOptionText(const QString &option);

// The usage text printed by "--help" (translated).
QString CommandLineHelpText();

// What to do instead when a start without a display has nothing to run (translated).
QString NoDisplayText();
