#pragma once
// Captures what the process writes to standard error (fd 2) while the object lives; Text() reads
// what arrived so far. For checking messages that the program writes there in place of a dialog.

#include <QByteArray>
#include <QString>
#include <QTemporaryFile>

#include <cstdio>
#include <unistd.h>

class DStderrCapture {
public:
  DStderrCapture() {
    std::fflush(stderr);
    if (!File.open()) return;
    Saved = ::dup(2);
    if (Saved >= 0) ::dup2(File.handle(), 2);
  }
  ~DStderrCapture() { Restore(); }
  DStderrCapture(const DStderrCapture &) = delete;
  DStderrCapture &operator=(const DStderrCapture &) = delete;

  QString Text() {
    std::fflush(stderr);
    File.seek(0);
    return QString::fromUtf8(File.readAll());
  }

  void Restore() {
    if (Saved < 0) return;
    std::fflush(stderr);
    ::dup2(Saved, 2);
    ::close(Saved);
    Saved = -1;
  }

private:
  QTemporaryFile File;
  int Saved = -1;
};
