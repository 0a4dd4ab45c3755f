#pragma once
// TDmoCanSocket: a SocketCAN network interface (can0, vcan0, ...) as a CAN interface, through a raw
// CAN socket.
//
// The socket is made by a DxCanSocketOpener, the seam below which only socket/setsockopt/bind
// live: the kernel's opener binds a CAN_RAW socket to the named interface with CAN_RAW_ERR_FILTER
// (every error class), CAN_RAW_RECV_OWN_MSGS off unless asked and SO_TIMESTAMPNS; tests hand in
// one end of a socketpair(AF_UNIX, SOCK_SEQPACKET) that carries the kernel's struct can_frame
// bytes. Everything above (batched receive with recvmmsg, kernel time stamps, error frames,
// transmit with bounded waits, errno codes) is the same for both.
//
// Error frames become the error state (bus-off, error passive, warning, controller overrun) and
// status text; lost arbitration, bus errors and overruns are counted, and so are the frames the kernel
// dropped from a full receive queue (SO_RXQ_OVFL: lost before they reached us). The bit rate belongs to the
// network interface and needs privileges to change: the interface reads the state and bit rate
// (DxCanNetInfo) and says plainly when the interface is down instead of configuring it.
//
// Threads and locks:
// - `OpLock` serialises Open, Close, CanTx, CanTxRx and the reopen after ENODEV (GUI and script
//   thread); the reader thread never takes it.
// - `AnswerMutex` guards the awaited answer of CanTxRx; the reader fills it.
// - `HandlerMutex` guards the receive handler; the reader calls it with the mutex held, so after
//   SetRxHandler or Close returns the previous handler is never called again.
// - `StatusMutex` guards the status and device texts; counters and the error state are atomics.

#include "base/App_par.h"
#include "base/Clock.h"
#include "can/Can_interface.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct DxCanSocketOptions {
  bool ReceiveOwn = false; // CAN_RAW_RECV_OWN_MSGS: own transmitted frames come back
};

class DxCanSocketOpener {
public:
  virtual ~DxCanSocketOpener() = default;
  // A socket bound to the interface (the caller closes it), or -errno: EAFNOSUPPORT without CAN in
  // the kernel, ENODEV for an unknown interface, ...
  virtual int Open(const std::string &ifName, const DxCanSocketOptions &options) = 0;
};

// The kernel's raw CAN sockets.
std::shared_ptr<DxCanSocketOpener> DxKernelCanSockets();

// What /sys/class/net (and the CAN netlink attributes, where the kernel has them) say about a
// network interface.
struct DxCanNetInfo {
  bool Present = false;
  bool IsCan = false;   // link type 280 (ARPHRD_CAN)
  bool Up = false;      // IFF_UP in flags
  std::string State;    // operstate: "up", "down", "unknown", ...
  int BitrateKbit = -1; // -1 not known
};

// sysRoot: "/sys/class/net" (tests: a folder of the same shape).
DxCanNetInfo ReadCanNetInfo(const std::string &sysRoot, const std::string &ifName);
// The CAN network interfaces under sysRoot, sorted by name.
std::vector<std::string> ListCanNets(const std::string &sysRoot);
// The interface's code for an errno of socket, bind, send or recv.
int CanSocketErrnoCode(int err);

class TDmoCanSocket : public DCanInterface {
public:
  // Batch size of one recvmmsg call.
  static constexpr int Batch = 32;

  TDmoCanSocket(const DAppPar &par, std::shared_ptr<DxCanSocketOpener> opener = DxKernelCanSockets(),
                std::shared_ptr<DxClock> clock = DxRealClock());
  ~TDmoCanSocket() override; // Close

  void SetSysRoot(const std::string &root) { SysRoot = root; } // before Open
  void SetReceiveOwn(bool on) { Options.ReceiveOwn = on; }     // before Open

  int Open(bool reopen) override;
  void Close() override;
  bool IsOpen() const override { return Opened.load(); }
  void SetRxHandler(CanRxHandler handler, void *context) override;
  int SetBaudCode(int code) override;
  int CanTx(const ICanRxObj_t &frame) override;
  int CanTxRx(const ICanRxObj_t &request, ICanRxObj_t &answer, int waitMs) override;
  int GetError() override { return ErrorState.load(); }
  int ClearError() override;
  std::string ErrorText(int code) const override;
  std::string ModeText() const override;
  std::string ConfigLine() const override;

  std::string StatusText() const;
  std::string Device() const;
  uint64_t FramesReceived() const { return RxCount.load(); }
  uint64_t ArbitrationLost() const { return ArbLostCount.load(); }
  uint64_t BusErrors() const { return BusErrorCount.load(); }
  uint64_t Overruns() const { return OverrunCount.load(); }
  uint64_t ErrorFrames() const { return ErrorFrameCount.load(); }
  uint64_t OverrunTotal() const override { return OverrunCount.load(); }
  // Frames the kernel dropped because the socket's receive queue was full, over every socket
  // this interface opened.
  uint64_t LostTotal() const override { return LostCount.load(); }

private:
  int OpenLocked();
  void CloseLocked();
  int Transmit(const ICanRxObj_t &frame);
  void ReaderRun(int fd, int stopFd);
  void OnFrame(const uint8_t *bytes, size_t size, int64_t stampNs);
  void OnErrorFrame(uint32_t canId, const uint8_t *data);
  void SetStatus(const std::string &text);
  uint32_t Stamp10us(int64_t kernelNs) const;

  const DAppPar &Par;
  const std::shared_ptr<DxCanSocketOpener> Opener;
  const std::shared_ptr<DxClock> TimeSource;
  const DxClock::TimePoint Epoch;
  std::string SysRoot = "/sys/class/net";
  DxCanSocketOptions Options;
  CanLinuxSettings Settings{}; // OpLock

  mutable std::mutex OpLock;
  int Fd = -1;     // OpLock
  int StopFd = -1; // OpLock
  std::thread Reader;

  std::mutex AnswerMutex;
  std::condition_variable AnswerCond;
  struct Awaited {
    bool Active = false;
    bool Done = false;
    uint32_t Id = 0;
    uint8_t Remote = 0;
    ICanRxObj_t Frame{};
  } Answer; // AnswerMutex

  std::mutex HandlerMutex;
  CanRxHandler Handler = nullptr; // HandlerMutex
  void *HandlerContext = nullptr; // HandlerMutex

  mutable std::mutex StatusMutex;
  std::string Status;     // StatusMutex
  std::string DeviceText; // StatusMutex
  DxCanNetInfo NetInfo;   // StatusMutex

  std::atomic<bool> Opened{false};
  std::atomic<bool> Lost{false};
  std::atomic<int> ErrorState{0};
  std::atomic<uint64_t> RxCount{0};
  std::atomic<uint64_t> ArbLostCount{0};
  std::atomic<uint64_t> BusErrorCount{0};
  std::atomic<uint64_t> OverrunCount{0};
  std::atomic<uint64_t> ErrorFrameCount{0};
  std::atomic<uint64_t> LostCount{0};
};
