#pragma once
// A simulated device on the serial parameter line, and the pseudo terminal it sits behind.
//
// DxSimSerialDevice is the device's side of the protocol, bytes in, bytes out: it reads request
// lines ("sp 0x2001.3 -5", "gp 0x2001") ending in a line feed (a carriage return also ends a
// line) and answers each with ">>:" + text + carriage return: the value for "gp", " OK" for a
// successful "sp", " ERROR 1: unknown parameter", " ERROR 2: read only" or " ERROR 3: bad request".
// With Echo every received byte goes back at once, before any answer.
//
// DxSimSerialPty runs a device on the master side of a pty; the slave side (Path()) is what the
// program opens as its serial port. Unplug closes the pty (the host sees a hang-up); Plug makes a
// new one, behind the same symbolic link when one was asked for.
//
// Threads and locks: DxSimSerialDevice's parameters are guarded by its Mutex (HostBytes runs on the
// bridge thread, tests read values from theirs). DxSimSerialPty: one bridge thread reads the
// master, answers after the configured delay and is the only writer of the master apart from
// SendRaw, which serialises with it on WriteMutex. Plug/Unplug/destruction on the owner's thread.
// The delay runs on the clock given at construction (a test's manual clock, say).

#include "base/Clock.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct DxSimSerialParam {
  uint16_t Index = 0;
  uint8_t SubIndex = 0;
  int32_t Value = 0;
  bool ReadOnly = false;
};

// What a [Serial] section of a bench file describes:
//   [Serial]
//   Echo=1                  echo every received character (default 0)
//   Delay=20                answer delay in ms (default 0, at most 60000)
//   0x2001.0=-5             a parameter: index.subindex = signed 32-bit value (decimal or 0x hex)
//   0x2002.1=100,ro         ... read-only
struct DxSimSerialConfig {
  static constexpr uint32_t MaxDelayMs = 60000;
  std::vector<DxSimSerialParam> Params;
  bool Echo = false;
  uint32_t DelayMs = 0;

  // One key of the section: "" when taken, else why not.
  std::string SetKey(const std::string &key, const std::string &value);
  // The [Serial] section of a bench text; other sections are skipped. 0, or -1 with Error set to
  // "<name>:<line>: <why>". Present tells whether the text has the section.
  static int FromBenchText(const std::string &text, const std::string &name, DxSimSerialConfig &config,
                           bool &present, std::string &error);
};

class DxSimSerialDevice {
public:
  static constexpr size_t MaxLine = 256; // a longer request line is answered " ERROR 3: bad request"

  explicit DxSimSerialDevice(DxSimSerialConfig config);

  // Bytes from the host. Echo receives the echoed bytes, Answers one string per complete answer.
  void HostBytes(const uint8_t *data, size_t count, std::string &echo, std::vector<std::string> &answers);

  // The parameter's current value; false when the device has no such parameter.
  bool Value(uint16_t index, uint8_t subIndex, int32_t &value) const;
  uint32_t DelayMs() const { return Config.DelayMs; }
  // Requests answered so far.
  uint32_t RequestCount() const;

private:
  std::string Answer(const std::string &line);

  const DxSimSerialConfig Config; // Echo and DelayMs never change
  mutable std::mutex Mutex;
  std::vector<DxSimSerialParam> Params; // guarded by Mutex
  uint32_t Requests = 0;                // guarded by Mutex
  std::string Line;                     // bridge thread only
  bool LineTooLong = false;             // bridge thread only
};

class DxSimSerialPty {
public:
  // linkPath: where a symbolic link to the slave is kept (replaced if present), or empty.
  explicit DxSimSerialPty(DxSimSerialConfig config, std::string linkPath = "",
                          std::shared_ptr<DxClock> clock = DxRealClock());
  ~DxSimSerialPty();
  DxSimSerialPty(const DxSimSerialPty &) = delete;
  DxSimSerialPty &operator=(const DxSimSerialPty &) = delete;

  // 0, or -1 when no pty could be made (Error() tells why).
  int Plug();
  void Unplug();
  bool IsPlugged() const { return MasterFd.load() >= 0; }
  // The path to open: the link when one was asked for, else the slave's own path.
  std::string Path() const { return Link.empty() ? SlavePath : Link; }
  const std::string &Error() const { return ErrorText; }
  DxSimSerialDevice &Device() { return Dev; }
  // Sends bytes as the device would, outside the protocol (noise, bursts).
  void SendRaw(const std::string &bytes);

private:
  void Run(int master, int stopFd);
  void ToHost(const std::string &bytes);

  DxSimSerialDevice Dev;
  const std::string Link;
  const std::shared_ptr<DxClock> TimeSource;
  std::string SlavePath;
  std::string ErrorText;
  std::atomic<int> MasterFd{-1};
  int SlaveKeep = -1; // keeps the slave open so the master never sees a hang-up itself
  int StopFd = -1;
  std::mutex WriteMutex;
  std::thread Bridge;
};
