#pragma once
// Runs the built program as a user would from a shell, for the end-to-end tests.

#include <filesystem>
#include <string>
#include <vector>

struct VexoRun {
  int ExitCode = -1;       // -1: ended by a signal, or killed after 90 s
  std::string Out, Err;    // standard output; standard error (kept in dir/err.txt)
  double StopSeconds = -1; // from the signal sent to the program's end, when one was sent
};

// Runs vexo with args in dir, with its own home folder there (the machine user's settings are
// neither read nor written) and its own output socket (another program of the suite running at
// the same time does not hold it), offscreen. signal != 0: sent once, when standard output shows
// "started\n".
VexoRun RunVexoIn(const std::filesystem::path &dir, const std::vector<std::string> &args, int signal = 0);

std::string ReadAll(const std::filesystem::path &p);
