#pragma once
// TDmoCanSlcan: a serial-line CAN (slcan, Lawicel ASCII) adapter on a tty as a CAN interface.
//
// Open: the tty in raw mode at TtyBaudrate (RTS/CTS when FlowControl is 1), a reader thread, then
// "C" (its refusal ignored: the channel may be closed already), the bit rate ("S0".."S8", or "s"
// with BTR bytes for other rates), "Z1" when TimeStamps, "O" or "L" when ListenOnly, then "V" and
// "N" for the configuration line (not required). Each command waits TimeoutRX for CR (ok) or BEL.
// Transmit writes a frame line within TimeoutTX and waits as long for its reply (CR, z or Z).
// GetError sends "F" and maps its flags. Received frames get the host's time on the clock, or with
// device time stamps the first frame's host time plus the device's milliseconds since, unwrapped
// across the 60,000 ms wrap.
//
// A device that goes away (read fails with EIO/ENXIO, hang-up) ends the reader; the status text
// says so, GetError returns CanLinuxErrLost, and the next operation reopens the device with the
// whole sequence (a tty that came back works again).
//
// Threads and locks:
// - `OpLock` serialises Open, Close, SetBaudCode, CanTx, CanTxRx, GetError and ClearError (GUI and
//   script thread). The reader thread never takes it.
// - `ReplyMutex` guards the reply queue, the awaited answer of CanTxRx and the device time
//   stamp's unwrapping; the reader fills them, operations wait on `ReplyCond` through the clock.
// - `HandlerMutex` guards the receive handler; the reader calls it with the mutex held, so after
//   SetRxHandler or Close returns the previous handler is never called again.
// - `StatusMutex` guards the status text and the version/serial texts.
// Order: OpLock, then HandlerMutex or ReplyMutex or StatusMutex (never two of the last three).

#include "base/App_par.h"
#include "base/Clock.h"
#include "can/Can_interface.h"
#include "comm/Dx_slcan_codec.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

class TDmoCanSlcan : public DCanInterface {
public:
  explicit TDmoCanSlcan(const DAppPar &par, std::shared_ptr<DxClock> clock = DxRealClock());
  ~TDmoCanSlcan() override; // Close

  // A tty path used instead of the settings' Device (the simulated adapter's pty).
  void SetDeviceOverride(const std::string &path);

  int Open(bool reopen) override;
  void Close() override;
  bool IsOpen() const override { return Opened.load(); }
  void SetRxHandler(CanRxHandler handler, void *context) override;
  int SetBaudCode(int code) override;
  int CanTx(const ICanRxObj_t &frame) override;
  int CanTxRx(const ICanRxObj_t &request, ICanRxObj_t &answer, int waitMs) override;
  int GetError() override;
  int ClearError() override;
  std::string ErrorText(int code) const override;
  std::string ModeText() const override;
  std::string ConfigLine() const override;

  // The last thing worth a status line ("slcan /dev/ttyACM0: lost (Input/output error)").
  std::string StatusText() const;
  std::string Device() const;
  uint64_t FramesReceived() const { return RxCount.load(); }
  uint64_t GarbageLines() const { return Garbage.load(); }
  // Lines that could not be read: bytes lost on the serial line take a frame with them.
  uint64_t LostTotal() const override { return Garbage.load(); }
  // Status replies ("F") that reported an overrun or a full receive FIFO since the last one.
  uint64_t OverrunTotal() const override { return OverrunCount.load(); }
  bool IsLost() const { return Lost.load(); }

private:
  int OpenLocked();
  void CloseLocked(bool sayClose);
  int Reconnect(); // OpLock held: reopens a lost device
  int Command(const std::string &text, int waitMs, DxSlcanItem *reply = nullptr);
  int WriteAll(const char *data, size_t count, int waitMs);
  int WaitReply(int waitMs, DxSlcanItem &reply);
  int Transmit(const ICanRxObj_t &frame);
  void ReaderRun(int fd, int stopFd);
  void OnItem(const DxSlcanItem &item);
  void SetStatus(const std::string &text);
  uint32_t StampOf(const DxSlcanItem &item); // ReplyMutex held

  const DAppPar &Par;
  const std::shared_ptr<DxClock> TimeSource;
  const DxClock::TimePoint Epoch;
  CanLinuxSettings Settings{}; // OpLock
  std::string Override;        // OpLock

  mutable std::mutex OpLock;
  int Fd = -1;     // OpLock (the reader gets its own copy)
  int StopFd = -1; // OpLock
  std::thread Reader;
  DxSlcanDecoder Decoder; // the reader thread's (reset under OpLock while no reader runs)

  std::mutex ReplyMutex;
  std::condition_variable ReplyCond;
  std::deque<DxSlcanItem> Replies; // ReplyMutex
  struct Awaited {
    bool Active = false;
    bool Done = false;
    uint32_t Id = 0;
    uint8_t Remote = 0;
    ICanRxObj_t Frame{};
  } Answer;                      // ReplyMutex
  bool HaveStamp = false;        // ReplyMutex
  uint16_t LastDeviceStamp = 0;  // ReplyMutex
  uint64_t LastStamp10us = 0;    // ReplyMutex
  DxClock::TimePoint LastHost{}; // ReplyMutex

  std::mutex HandlerMutex;
  CanRxHandler Handler = nullptr; // HandlerMutex
  void *HandlerContext = nullptr; // HandlerMutex

  mutable std::mutex StatusMutex;
  std::string Status;      // StatusMutex
  std::string VersionText; // StatusMutex
  std::string SerialText;  // StatusMutex
  std::string DeviceText;  // StatusMutex

  std::atomic<bool> Opened{false};
  std::atomic<bool> Lost{false};
  std::atomic<int> ErrorState{0};
  std::atomic<uint64_t> RxCount{0};
  std::atomic<uint64_t> Garbage{0};
  std::atomic<uint64_t> OverrunCount{0};
};
