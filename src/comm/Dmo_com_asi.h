#pragma once
// TDmoComAsi: the program's one serial port and the parameter requests on it ("sp"/"gp" lines
// out, ">>:" ... carriage return answers in, see Dx_asi_decoder.h). Everything received is also
// handed to the terminal in chunks of at most 4095 bytes; the terminal's keys go out with SendChar.
//
// Port names: Serial.PortName (a device path: /dev/ttyUSB0, a pty) when set, else ComNr n means
// /dev/ttyS(n-1). Settings map onto the port as: baud rate as given; data bits 5..8; stop bits 1
// or 2; parity 0 none, 1 even, 2 odd, 3 mark, 4 space; FlowXonXoff: XON/XOFF in both directions
// (the tty driver's IXON/IXOFF). The stop/resume thresholds of the flow control are the kernel tty
// driver's own; they cannot be set to 3072/1024 bytes from user space.
//
// Threads and locks:
// - The object, its port and the answer decoder belong to the thread that created it (the GUI
//   thread), which must run a Qt event loop: received bytes, port errors, OpenPort, ClosePort,
//   SetTerminal and destruction happen there.
// - SetParam/GetParam may be called from any thread. RequestMutex serialises them. From another
//   thread the request hands its write to the owner thread (queued under PostMutex, the owner woken
//   through an eventfd) and waits on ReplyCond; on the owner thread it waits in a nested event
//   loop, so the port's events and the user's input go on. ReplyMutex guards the request's state
//   (generation, reply text, outcome) shared between the two. The port is read only from its own
//   read notification (a read elsewhere makes that notification find nothing, which QSerialPort
//   reports as a lost device).
// - A lost device (hang-up, unplugged adapter) closes the port and ends a waiting request with
//   AsiErrNotOpen; OpenPort brings the port back.
// - SendChar from the owner thread writes at once; from another thread it is queued the same way.
// - Enabled/open flags and the light counters are atomics.
// - A request's wait for its answer runs on the clock given at construction (thread-safe itself).
// No request may be in progress on another thread when the object is destroyed.

#include "base/App_par.h"
#include "base/Clock.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class TDmoComAsi {
public:
  // Receives each received chunk (Text[Length] is a NUL) on the owner thread.
  using TerminalSink = std::function<void(const char *Text, size_t Length)>;
  // Shows a port error to the user (the two "cannot be opened/closed" texts).
  using ErrorReport = std::function<void(const std::string &Text)>;
  // Polled while a request waits: true gives the request up with AsiErrCancelled.
  using CancelCheck = std::function<bool()>;

  explicit TDmoComAsi(std::shared_ptr<DxClock> clock = DxRealClock());
  ~TDmoComAsi(); // closes the port
  TDmoComAsi(const TDmoComAsi &) = delete;
  TDmoComAsi &operator=(const TDmoComAsi &) = delete;

  // 0, AsiErrNotEnabled, AsiErrOpen (reported through the error report).
  int OpenPort(const SerialSettings &settings);
  // 0, AsiErrClose (reported).
  int ClosePort();

  // Node is accepted and not sent. WaitMs: how long to wait for the answer. A device that refuses
  // the request gives its error number less AsiDeviceErrorBase; deviceAnswer (when given) then
  // receives the device's answer text ("ERROR 2: read only"), and is cleared otherwise.
  int SetParam(int node, uint16_t index, int waitMs, int32_t value, uint8_t subIndex,
               const CancelCheck &cancel = {}, std::string *deviceAnswer = nullptr);
  int GetParam(int node, uint16_t index, int waitMs, int32_t &value, uint8_t subIndex,
               const CancelCheck &cancel = {}, std::string *deviceAnswer = nullptr);

  // "ERROR %d: <description>" for a code of these operations (empty for 0): a device error with
  // the device's own answer text when it is given, else with its error number. NoModule is the
  // code callers use when there is no serial port object.
  static std::string ResultText(int code, const std::string &deviceAnswer = {});
  static constexpr int NoModule = -1;
  // 0, AsiErrNotEnabled, AsiErrNotOpen.
  int SendChar(char c);

  void SetTerminal(TerminalSink sink);
  void SetErrorReport(ErrorReport report);

  bool IsEnabled() const { return Enabled.load(); }
  bool IsOpen() const { return Opened.load(); }
  // The name the port was opened under (or tried), as the user knows it.
  std::string PortName() const;
  // Activity counters for the status lights: chunks received, writes, port errors.
  uint32_t RxCount() const { return Rx.load(); }
  uint32_t TxCount() const { return Tx.load(); }
  uint32_t ErrCount() const { return Err.load(); }

  // "/dev/ttyUSB0" for PortName, else /dev/ttyS(ComNr-1); empty when neither names a port.
  static std::string PortPath(const SerialSettings &settings);

private:
  int Request(const std::string &line, int waitMs, std::string &reply, const CancelCheck &cancel);

  struct Impl;
  const std::shared_ptr<DxClock> TimeSource;
  std::unique_ptr<Impl> P;
  std::atomic<bool> Enabled{false};
  std::atomic<bool> Opened{false};
  std::atomic<uint32_t> Rx{0}, Tx{0}, Err{0};
};
