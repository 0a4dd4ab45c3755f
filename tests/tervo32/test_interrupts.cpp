// The interrupt path end to end: a frame on the virtual bus reaches the 82527, the card raises its
// interrupt, and the library delivers it on its interrupt thread, through the kernel plug-in or
// with its own service and the application's handlers.
#include "tervo32/support/Pp_bench.h"

#include <atomic>
#include <cstring>
#include <future>
#include <string>
#include <thread>

namespace {

struct TCalls {
  std::vector<std::vector<uint8_t>> KpMsgs;
  std::vector<int> Rx, RxStd, Tx, Obj, Status;
  std::vector<std::pair<int, int>> Errors;
  std::vector<uint8_t> RxData;
};

class Interrupts;
Interrupts *Current = nullptr;

class Interrupts : public PpBench {
protected:
  void SetUp() override {
    PpBench::SetUp();
    Current = this;
    Install(FullPort());
  }
  void TearDown() override {
    PpBench::TearDown();
    Current = nullptr;
  }

  template <class Fn> static void Record(Fn fn) {
    {
      std::lock_guard<std::mutex> lock(Current->Mutex);
      fn(Current->Calls);
    }
    Current->Notify();
  }
  static void OnKpMsgWithContext(void *context, void *msg) {
    auto *self = static_cast<Interrupts *>(context);
    {
      std::lock_guard<std::mutex> lock(self->Mutex);
      auto *p = static_cast<uint8_t *>(msg);
      self->ContextMsgs.emplace_back(p, p + 36);
    }
    self->Notify();
  }
  static void OnKpMsg(void *msg) {
    Record([&](TCalls &c) {
      auto *p = static_cast<uint8_t *>(msg);
      c.KpMsgs.emplace_back(p, p + 36);
    });
  }
  static void OnRx(int obj, unsigned char *data) {
    Record([&](TCalls &c) {
      c.Rx.push_back(obj);
      c.RxData.assign(data, data + 8);
    });
  }
  static void OnRxStd(int obj, unsigned char *) {
    Record([&](TCalls &c) { c.RxStd.push_back(obj); });
  }
  static void OnTx(int obj) {
    Record([&](TCalls &c) { c.Tx.push_back(obj); });
  }
  static void OnStatus(int status) {
    Record([&](TCalls &c) { c.Status.push_back(status); });
  }
  static void OnError(int status, int code) {
    Record([&](TCalls &c) { c.Errors.emplace_back(status, code); });
  }

  static void WakeCurrent() { Current->Notify(); }
  // A receive handler that stays inside until the test releases it.
  static void OnRxBlocking(int obj, unsigned char *) {
    Record([&](TCalls &c) { c.Rx.push_back(obj); });
    std::unique_lock<std::mutex> lock(Current->GateMutex);
    Current->GateCond.wait(lock, [] { return Current->GateOpen; });
  }
  void OpenGate() {
    {
      std::lock_guard<std::mutex> lock(GateMutex);
      GateOpen = true;
    }
    GateCond.notify_all();
  }

  // Runs can_close on another thread; true when it returned within a generous bound. When it did
  // not, unblock() is called so that it can, and the test fails instead of hanging.
  template <class Unblock> static bool CloseReturns(Unblock unblock) {
    auto closing = std::async(std::launch::async, [] { can_close(); });
    if (closing.wait_for(std::chrono::seconds(5)) == std::future_status::ready) return true;
    unblock();
    closing.wait();
    return false;
  }
  // Opening again succeeds once the thread left behind has ended (-49 until then).
  static bool ReopensWithin(std::chrono::seconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    int rc;
    while ((rc = can_open(0x378, 7, 3, LibBaud125k)) == -49 && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return rc == 0;
  }

  void OpenReceiving(bool plugin) {
    can_enableKernelPlugIn(plugin ? 1 : 0);
    ASSERT_EQ(0, can_open(0x378, 7, 3, LibBaud125k));
    ASSERT_EQ(0, can_config(14, 0, 0, 8, 0, 1, 0));
    can_setObj14Mask(0);
    can_errorInt(1);
    can_globalInt(1);
  }

  static uint32_t Word(const std::vector<uint8_t> &m, int offset) {
    uint32_t v;
    std::memcpy(&v, m.data() + offset, 4);
    return v;
  }

  std::mutex GateMutex;
  std::condition_variable GateCond;
  bool GateOpen = false;                         // guarded by GateMutex
  TCalls Calls;                                  // guarded by Mutex
  std::vector<std::vector<uint8_t>> ContextMsgs; // guarded by Mutex
};

TEST_F(Interrupts, KernelPluginDeliversMessages) {
  can_setKpMsgIntHandle(&OnKpMsg);
  OpenReceiving(true);
  ASSERT_EQ(0, Peer.Send(Frame(0x234, {0xDE, 0xAD, 0xBE})));
  ASSERT_TRUE(WaitFor([&] { return !Calls.KpMsgs.empty(); }));
  std::vector<uint8_t> m;
  {
    std::lock_guard<std::mutex> lock(Mutex);
    m = Calls.KpMsgs[0];
  }
  EXPECT_EQ(4u, Word(m, 0));
  EXPECT_EQ(0x234u, Word(m, 12));
  EXPECT_EQ(14u, Word(m, 16));
  EXPECT_EQ(0u, Word(m, 20));
  EXPECT_EQ(3, m[24]);
  EXPECT_EQ(0xBE, m[30]);
  // The time stamp is the processor counter's, so the library converts it to a time after start.
  EXPECT_GT(can_ticks2us(Word(m, 4), Word(m, 8)), 0.0);

  // A stream of frames, each sent once the previous one is through (the virtual bus has no bit
  // time, and the chip, like the real one, holds one frame and one waiting behind it): each
  // becomes exactly one message, in order.
  for (size_t i = 0; i < 50; ++i) {
    ASSERT_EQ(0, Peer.Send(Frame(0x300 + static_cast<uint32_t>(i), {static_cast<uint8_t>(i)})));
    ASSERT_TRUE(WaitFor([&] { return Calls.KpMsgs.size() >= 2 + i; }));
  }
  Bus.WaitIdle();
  std::lock_guard<std::mutex> lock(Mutex);
  EXPECT_EQ(51u, Calls.KpMsgs.size());
  for (int i = 0; i < 50; ++i)
    EXPECT_EQ(0x300u + i, Word(Calls.KpMsgs[1 + i], 12));
}

TEST_F(Interrupts, ContextHandlerReplacesTheFamilyHandlerWhileSet) {
  can_setKpMsgIntHandle(&OnKpMsg);
  tervo32_set_kp_msg_handler(&OnKpMsgWithContext, this);
  OpenReceiving(true);
  ASSERT_EQ(0, Peer.Send(Frame(0x201, {1})));
  ASSERT_TRUE(WaitFor([&] { return !ContextMsgs.empty(); }));
  // Removed while open: from its return on, messages go to the family's handler again.
  tervo32_set_kp_msg_handler(nullptr, this);
  ASSERT_EQ(0, Peer.Send(Frame(0x202, {2})));
  ASSERT_TRUE(WaitFor([&] { return !Calls.KpMsgs.empty(); }));
  Bus.WaitIdle();
  std::lock_guard<std::mutex> lock(Mutex);
  ASSERT_EQ(1u, ContextMsgs.size());
  EXPECT_EQ(0x201u, Word(ContextMsgs[0], 12));
  ASSERT_EQ(1u, Calls.KpMsgs.size());
  EXPECT_EQ(0x202u, Word(Calls.KpMsgs[0], 12));
}

TEST_F(Interrupts, SuspendedThreadDeliversAfterResume) {
  can_setKpMsgIntHandle(&OnKpMsg);
  OpenReceiving(true);
  EXPECT_EQ(1, can_hwInt(0));
  EXPECT_EQ(0, can_hwInt(0));
  ASSERT_EQ(0, Peer.Send(Frame(0x111, {1})));
  Bus.WaitIdle();
  EXPECT_EQ(0, can_hwInt(1));
  EXPECT_EQ(1, can_hwInt(1));
  ASSERT_TRUE(WaitFor([&] { return !Calls.KpMsgs.empty(); }));
}

TEST_F(Interrupts, UserModeServiceCallsTheHandlers) {
  can_setRxIntHandle(&OnRx);
  can_setTxIntHandle(&OnTx);
  can_setStatusIntHandle(&OnStatus);
  can_setErrorIntHandle(&OnError);
  OpenReceiving(false);
  ASSERT_EQ(0, Peer.Send(Frame(0x42, {7, 8})));
  ASSERT_TRUE(WaitFor([&] { return !Calls.Rx.empty(); }));
  {
    std::lock_guard<std::mutex> lock(Mutex);
    EXPECT_EQ(14, Calls.Rx[0]);
    EXPECT_EQ(8, Calls.RxData[1]);
  }
  ASSERT_EQ(0, can_config(1, 0x77, 0, 1, 1, 0, 1));
  const uint8_t one[8] = {1};
  ASSERT_EQ(0, can_putData(1, one));
  ASSERT_EQ(0, can_transferRequest(1));
  ASSERT_TRUE(WaitFor([&] { return !Calls.Tx.empty(); }));
  EXPECT_EQ(1, Calls.Tx[0]);

  uint32_t counts[9] = {};
  EXPECT_EQ(0, can_getIntCounter(counts));
  EXPECT_GE(counts[5], 1u);
  EXPECT_GE(counts[6], 1u);
}

TEST_F(Interrupts, TwinHandlerReplacesTheCHandlerUntilOneIsSetAgain) {
  can_setRxIntHandle(&OnRx);
  vbcan_setRxIntHandle(&OnRxStd); // clears the C slot of the same kind
  OpenReceiving(false);
  ASSERT_EQ(0, Peer.Send(Frame(0x42, {1})));
  ASSERT_TRUE(WaitFor([&] { return !Calls.RxStd.empty(); }));
  can_setRxIntHandle(&OnRx); // a C handler, when set, is called in preference
  ASSERT_EQ(0, Peer.Send(Frame(0x43, {2})));
  ASSERT_TRUE(WaitFor([&] { return !Calls.Rx.empty(); }));
  std::lock_guard<std::mutex> lock(Mutex);
  EXPECT_EQ(1u, Calls.RxStd.size());
  EXPECT_EQ(1u, Calls.Rx.size());
}

TEST_F(Interrupts, BusOffWithAckErrorReportsOnce) {
  can_setErrorIntHandle(&OnError);
  can_setStatusIntHandle(&OnStatus);
  OpenReceiving(false);
  Port->Controller()->InjectTransmitErrors(DxSim82527::LecAck, 32);
  ASSERT_TRUE(WaitFor([&] { return !Calls.Errors.empty(); }));
  std::lock_guard<std::mutex> lock(Mutex);
  EXPECT_EQ(0x83, Calls.Errors[0].first & 0x87);
  EXPECT_EQ(-19, Calls.Errors[0].second);
  EXPECT_EQ(-19, can_getLastError());
  // One error call per status interrupt that carried an error.
  EXPECT_EQ(Calls.Errors.size(), can_getErrorCounter());
  EXPECT_EQ(Calls.Errors.size(), Calls.Status.size());
}

// A handler that blocks keeps the interrupt thread from ending: close gives up after its bound,
// says so, and the library refuses to open until the thread has ended; the thread then touches
// nothing more, and the library works again.
TEST_F(Interrupts, CloseGivesUpOnABlockedHandlerAndOpensAgainOnceItEnds) {
  can_setRxIntHandle(&OnRxBlocking);
  OpenReceiving(false);
  ASSERT_EQ(0, Peer.Send(Frame(0x42, {1})));
  ASSERT_TRUE(WaitFor([&] { return Calls.Rx.size() == 1; }));

  testing::internal::CaptureStderr();
  const bool closed = CloseReturns([&] { OpenGate(); });
  const std::string said = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(closed) << "can_close waited for the blocked handler";
  EXPECT_NE(std::string::npos, said.find("interrupt thread did not end")) << said;
  EXPECT_EQ(-49, can_open(0x378, 7, 3, LibBaud125k));
  EXPECT_STREQ("Interrupt-Thread of the last close is still running", can_getErrorTxt(-49));

  OpenGate();
  ASSERT_TRUE(ReopensWithin(std::chrono::seconds(5)));
  ASSERT_EQ(0, can_config(14, 0, 0, 8, 0, 1, 0));
  can_setObj14Mask(0);
  can_globalInt(1);
  ASSERT_EQ(0, Peer.Send(Frame(0x43, {2})));
  ASSERT_TRUE(WaitFor([&] { return Calls.Rx.size() == 2; }));
}

// The interrupt arrives while the caller holds the interrupt critical section and then closes:
// close returns, and the frame's handler never runs once the caller leaves the section.
TEST_F(Interrupts, CloseWhileHoldingTheInterruptSectionReturns) {
  struct TSpy {
    Tervo32PortBackend Inner;
    std::atomic<int> Wakes{0};
  };
  static TSpy spy;
  spy.Inner = Backend;
  spy.Wakes = 0;
  Tervo32PortBackend b = Backend;
  b.self = &spy;
  b.claim = [](void *self, unsigned base, unsigned ecp, int irq) {
    auto *s = static_cast<TSpy *>(self);
    return s->Inner.claim(s->Inner.self, base, ecp, irq);
  };
  b.release = [](void *self) {
    auto *s = static_cast<TSpy *>(self);
    s->Inner.release(s->Inner.self);
  };
  b.read_port = [](void *self, unsigned port) {
    auto *s = static_cast<TSpy *>(self);
    return s->Inner.read_port(s->Inner.self, port);
  };
  b.write_port = [](void *self, unsigned port, unsigned char value) {
    auto *s = static_cast<TSpy *>(self);
    s->Inner.write_port(s->Inner.self, port, value);
  };
  b.wait_interrupt = [](void *self, int timeoutMs) {
    auto *s = static_cast<TSpy *>(self);
    int n = s->Inner.wait_interrupt(s->Inner.self, timeoutMs);
    if (n > 0) {
      s->Wakes++;
      WakeCurrent();
    }
    return n;
  };
  b.cancel_wait = [](void *self) {
    auto *s = static_cast<TSpy *>(self);
    s->Inner.cancel_wait(s->Inner.self);
  };
  ASSERT_EQ(0, tervo32_set_port_backend(&b));

  can_setRxIntHandle(&OnRx);
  OpenReceiving(false);
  can_enterIntCriticalSection();
  ASSERT_EQ(0, Peer.Send(Frame(0x42, {1})));
  ASSERT_TRUE(WaitFor([&] { return spy.Wakes.load() > 0; }));
  testing::internal::CaptureStderr();
  const bool closed = CloseReturns([] { can_leaveIntCriticalSection(); });
  testing::internal::GetCapturedStderr();
  ASSERT_TRUE(closed) << "can_close waited for the thread blocked on the section";
  can_leaveIntCriticalSection();
  ASSERT_TRUE(ReopensWithin(std::chrono::seconds(5)));
  std::lock_guard<std::mutex> lock(Mutex);
  EXPECT_TRUE(Calls.Rx.empty());
}

} // namespace
