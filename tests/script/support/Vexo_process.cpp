/*
 * Starts vexo as a child process inside dir and collects what it printed and how it ended.
 * Standard output comes back through a pipe, standard error goes to dir/err.txt, and HOME,
 * XDG_CONFIG_HOME and VEXO_AIPC are pointed into dir. The parent polls the pipe until end of file
 * or a 90 s deadline, and kills the child at the deadline. When a signal is asked for, it is sent
 * once, as soon as "started\n" has been read.
 */
#include "script/support/Vexo_process.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

std::string ReadAll(const fs::path &p) {
  std::ifstream in(p);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

VexoRun RunVexoIn(const fs::path &dir, const std::vector<std::string> &args, int signal) {
  VexoRun r;
  fs::create_directories(dir / "home");
  int out[2];
  // If the pipe cannot be made, the default VexoRun comes back: ExitCode -1 and empty texts.
  if (pipe(out) != 0) return r;
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);
    const int err = open((dir / "err.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(err, 2);
    close(out[0]);
    // Codes 126 (folder can't be entered) and 127 (execv returned) are how a failed start shows up
    // in ExitCode.
    if (chdir(dir.c_str()) != 0) _exit(126);
    setenv("HOME", (dir / "home").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (dir / "home").c_str(), 1);
    setenv("VEXO_AIPC", (dir / "aipc").c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const std::string program = std::string(VEXO_BIN_DIR) + "/vexo";
    std::vector<char *> argv{const_cast<char *>(program.c_str())};
    for (const auto &a : args)
      argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  // The parent must drop its write end; otherwise read never sees end of file, and every run would
  // last until the deadline.
  close(out[1]);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
  std::chrono::steady_clock::time_point signalled;
  bool sent = false;
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd p{out[0], POLLIN, 0};
    // A timed-out or failed poll kills the child; waitpid then reports a signal, so ExitCode is
    // -1.
    if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) {
      kill(pid, SIGKILL);
      break;
    }
    char buffer[4096];
    const ssize_t n = read(out[0], buffer, sizeof buffer);
    if (n <= 0) break;
    r.Out.append(buffer, static_cast<size_t>(n));
    // The whole accumulated output is searched, so a marker split across two reads is still found;
    // sent keeps it to one signal.
    if (signal != 0 && !sent && r.Out.find("started\n") != std::string::npos) {
      signalled = std::chrono::steady_clock::now();
      kill(pid, signal);
      sent = true;
    }
  }
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (sent)
    r.StopSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - signalled).count();
  r.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.Err = ReadAll(dir / "err.txt");
  return r;
}
