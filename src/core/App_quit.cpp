#include "core/App_quit.h"

#include <QSocketNotifier>

#include <cerrno>
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// [0] read by the GUI thread, [1] written by the handler. Process-wide like the handlers.
int SignalFds[2] = {-1, -1};

void OnQuitSignal(int) {
  const int savedErrno = errno;
  const char b = 1;
  // Non-blocking: a flood of signals fills the buffer and further bytes are simply dropped.
  [[maybe_unused]] ssize_t n = ::write(SignalFds[1], &b, 1);
  errno = savedErrno;
}

void SetHandler(void (*handler)(int)) {
  struct sigaction sa = {};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  ::sigaction(SIGTERM, &sa, nullptr);
  ::sigaction(SIGINT, &sa, nullptr);
}

} // namespace

DQuitSignals::DQuitSignals(QObject *parent) : QObject(parent) {
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, SignalFds) != 0) {
    SignalFds[0] = SignalFds[1] = -1;
    return; // the signals keep their default action: the program ends at once
  }
  Notifier = new QSocketNotifier(SignalFds[0], QSocketNotifier::Read, this);
  connect(Notifier, &QSocketNotifier::activated, this, &DQuitSignals::OnReadable);
  SetHandler(OnQuitSignal);
}

DQuitSignals::~DQuitSignals() {
  if (SignalFds[0] < 0) return;
  SetHandler(SIG_DFL);
  delete Notifier;
  ::close(SignalFds[0]);
  ::close(SignalFds[1]);
  SignalFds[0] = SignalFds[1] = -1;
}

void DQuitSignals::OnReadable() {
  char buf[64];
  ssize_t n = 0;
  int count = 0;
  while ((n = ::read(SignalFds[0], buf, sizeof buf)) > 0)
    count += int(n);
  if (count == 0) return;
  QuitRequested = true;
  if (BeforeQuit) BeforeQuit();
  emit Quit();
}
