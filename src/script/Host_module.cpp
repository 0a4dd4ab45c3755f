#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "script/Host_module.h"

#include "base/Stop_source.h"
#include "script/Pym_common.h"
#include "script/Pym_sys.h"

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <poll.h>
#include <string>
#include <sys/eventfd.h>
#include <unistd.h>

namespace {

std::mutex InputMutex;
std::string InputAhead; // read from fd 0 beyond what was asked for so far

// Appends what fd 0 has to InputAhead, waiting until it has something, reaches its end (false,
// atEnd set) or the calling thread's stop source asks to stop (false).
bool ReadMore(bool &atEnd) {
  vexo::StopSource *stop = vexo::CurrentStopSource();
  const int wakeFd = stop != nullptr ? eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK) : -1;
  bool got = false;
  {
    // Unregistered before the descriptor closes: a stop must not write to a closed (or reused) one.
    vexo::StopSource::Registration registration(
        wakeFd >= 0 ? stop : nullptr,
        [](void *fd) {
          const uint64_t one = 1;
          [[maybe_unused]] ssize_t n = write(*static_cast<const int *>(fd), &one, sizeof one);
        },
        const_cast<int *>(&wakeFd));
    for (;;) {
      if (stop != nullptr && stop->StopRequested()) break;
      pollfd fds[2] = {{0, POLLIN, 0}, {wakeFd, POLLIN, 0}};
      const int rc = poll(fds, wakeFd >= 0 ? 2 : 1, -1);
      if (rc < 0 && errno == EINTR) continue;
      if (rc < 0 || (fds[0].revents & POLLNVAL)) {
        atEnd = true;
        break;
      }
      if (wakeFd >= 0 && (fds[1].revents & POLLIN)) break;
      if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
        char buffer[4096];
        const ssize_t n = read(0, buffer, sizeof buffer);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) {
          atEnd = true;
          break;
        }
        InputAhead.append(buffer, static_cast<size_t>(n));
        got = true;
        break;
      }
    }
  }
  if (wakeFd >= 0) close(wakeFd);
  return got;
}

// Takes a line (up to and with its "\n"), or up to size bytes (all for size < 0) until the end of
// the input. False when a stop ended the wait; what was read stays for the next request.
bool TakeInput(Py_ssize_t size, bool line, std::string &result) {
  std::lock_guard<std::mutex> lock(InputMutex);
  for (;;) {
    size_t take = std::string::npos;
    if (line) {
      const size_t newline = InputAhead.find('\n');
      if (newline != std::string::npos) take = newline + 1;
    }
    if (size >= 0) take = std::min(take, static_cast<size_t>(size));
    if (take != std::string::npos && take <= InputAhead.size()) {
      result = InputAhead.substr(0, take);
      InputAhead.erase(0, take);
      return true;
    }
    bool atEnd = false;
    if (!ReadMore(atEnd)) {
      if (!atEnd) return false;
      const size_t n = size >= 0 ? std::min(InputAhead.size(), static_cast<size_t>(size)) : InputAhead.size();
      result = InputAhead.substr(0, n);
      InputAhead.erase(0, n);
      return true;
    }
  }
}

PyObject *StdInRead(PyObject *, PyObject *args) {
  Py_ssize_t size = -1;
  int line = 0;
  if (!PyArg_ParseTuple(args, "|np:StdInRead", &size, &line)) return nullptr;
  std::string result;
  bool complete = true;
  Py_BEGIN_ALLOW_THREADS;
  complete = TakeInput(size, line != 0, result);
  Py_END_ALLOW_THREADS;
  if (!complete && QzTakeStop()) return nullptr;
  return PyBytes_FromStringAndSize(result.data(), static_cast<Py_ssize_t>(result.size()));
}

PyMethodDef Methods[] = {{"StdInRead", StdInRead, METH_VARARGS,
                          "StdInRead(size=-1, line=False, /)\n--\n\n"
                          "Bytes from the program's standard input: a line (line true) or up to size "
                          "bytes, fewer at its end; b'' at the end. A stop of the run ends the wait."},
                         {nullptr, nullptr, 0, nullptr}};

PyModuleDef Module = {PyModuleDef_HEAD_INIT,
                      "_qz_host",
                      "Private helpers of the qz package's run hooks.",
                      -1,
                      Methods,
                      nullptr,
                      nullptr,
                      nullptr,
                      nullptr};

} // namespace

PyObject *PyInit__qz_host() {
  return QzCreateModule(Module);
}
