// The emulated parallel port with the Quarnet50 adapter, driven through the port backend with the
// exact port step sequences the parallel-port library uses: register access in the three transfer
// modes, the configuration latch and identification mode, the ECR test, ports that cannot do EPP or
// PS2, the EPP time-out, the claim rules and the interrupt line.

#include "sim/Sim_parallel_port.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

enum class Mode { Spp, Ps2, Epp };

const char *Name(Mode m) {
  return m == Mode::Spp ? "SPP" : m == Mode::Ps2 ? "PS2" : "EPP";
}

uint8_t Nibble(uint8_t s) {
  return static_cast<uint8_t>(((s >> 3) & 1) | (((s >> 4) & 1) << 1) | (((s >> 5) & 1) << 2) |
                              ((s & 0x80) ? 0 : 8));
}

// The host side of the adapter: the library's step sequences, through the backend struct.
struct Host {
  Tervo32PortBackend Be;
  unsigned B;
  Mode M = Mode::Spp;

  uint8_t In(unsigned off) { return Be.read_port(Be.self, B + off); }
  void Out(unsigned off, uint8_t v) { Be.write_port(Be.self, B + off, v); }
  void Ctl(std::initializer_list<uint8_t> steps) {
    for (uint8_t c : steps)
      Out(2, c);
  }
  void SetEcrMode(uint8_t bits) { Out(0x402, static_cast<uint8_t>((In(0x402) & 0x1F) | bits)); }

  uint8_t Read(uint8_t r) {
    switch (M) {
    case Mode::Epp:
      Out(3, r);
      return In(4);
    case Mode::Ps2: {
      Out(0, r);
      Ctl({0x15, 0x1D, 0x15, 0x14, 0x36, 0x36});
      const uint8_t v = In(0);
      Ctl({0x14});
      return v;
    }
    default: {
      Out(0, r);
      Ctl({0x15, 0x1D, 0x15, 0x14, 0x16});
      const uint8_t h = In(1);
      Ctl({0x12});
      const uint8_t l = In(1);
      Ctl({0x14});
      return static_cast<uint8_t>(Nibble(h) << 4 | Nibble(l));
    }
    }
  }
  void Write(uint8_t r, uint8_t v) {
    if (M == Mode::Epp) {
      Out(3, r);
      Out(4, v);
      return;
    }
    Out(0, r);
    Ctl({0x15, 0x1D, 0x15});
    Out(0, v);
    Ctl({0x17, 0x15, 0x14});
  }
  void Latch(uint8_t x) {
    Out(0, x);
    Ctl({0x10, 0x18, 0x18, 0x10, 0x14});
  }
  uint8_t CardId() {
    Latch(3);
    const uint8_t h = In(1);
    Ctl({0x10});
    const uint8_t l = In(1);
    Ctl({0x14});
    return static_cast<uint8_t>(Nibble(h) << 4 | Nibble(l));
  }
  // Selects a transfer mode as the library does: ECR mode, then the configuration value.
  void Use(Mode m, bool ecr) {
    M = m;
    if (ecr) SetEcrMode(m == Mode::Epp ? 0x80 : m == Mode::Ps2 ? 0x20 : 0x00);
    Latch(static_cast<uint8_t>(6 << 2 | (m == Mode::Spp ? 1 : 2)));
  }
};

DxSimParallelPortConfig AllWorking(unsigned base = 0x378) {
  DxSimParallelPortConfig c;
  c.Base = base;
  c.Ecr = c.Epp = c.Ps2 = true;
  return c;
}

struct PortBench {
  DxVirtualBus Bus;
  DxSimParallelPort Port;
  Host H;
  explicit PortBench(const DxSimParallelPortConfig &cfg)
      : Port(Bus, cfg), H{DxSimParallelPort::Backend(&Port), cfg.Base} {
    EXPECT_EQ(0, H.Be.claim(H.Be.self, cfg.Base, cfg.Base + 0x400, cfg.Irq));
  }
};

} // namespace

TEST(ParallelPort, RegisterAccessInEveryTransferMode) {
  for (Mode m : {Mode::Spp, Mode::Ps2, Mode::Epp}) {
    SCOPED_TRACE(Name(m));
    PortBench pb(AllWorking());
    pb.H.Use(m, true);
    EXPECT_EQ(6, pb.Port.Card()->WaitStates());
    // The adapter reset (latch 0, then the configuration) leaves the controller at its reset values.
    EXPECT_EQ(0x01, pb.H.Read(0x00));
    EXPECT_EQ(0x61, pb.H.Read(0x02));
    // Writes land in the controller and read back through the same transport, every bit pattern.
    for (uint8_t v : {0x00, 0xA5, 0x5A, 0xFF, 0x81}) {
      pb.H.Write(0x17, v); // object 0, data byte 0
      EXPECT_EQ(v, pb.H.Read(0x17));
      EXPECT_EQ(v, pb.Port.Controller()->Read(0x17));
    }
  }
}

TEST(ParallelPort, ConfigurationLatchAndIdentification) {
  struct Row {
    uint8_t CardId;
    uint8_t Expect;
  } rows[] = {{0x50, 0x50}, {0x57, 0x57}, {0xD0, 0xD0}, {0, 0xFF}};
  for (const auto &r : rows) {
    DxSimParallelPortConfig cfg;
    cfg.CardId = r.CardId;
    PortBench pb(cfg);
    EXPECT_EQ(r.Expect, pb.H.CardId()) << "card id 0x" << std::hex << int(r.CardId);
    if (!r.CardId) continue;
    // In identification mode every register read answers the id, whatever the transport.
    EXPECT_EQ(r.CardId, pb.H.Read(0x02));
    pb.H.Latch(0x1D); // 7 wait states, nibble mode
    EXPECT_EQ(7, pb.Port.Card()->WaitStates());
    EXPECT_EQ(DxSimQuarnet50::ModeNibble, pb.Port.Card()->Mode());
    EXPECT_EQ(0x61, pb.H.Read(0x02));
  }
  // The library's decoding example: status 0x28 then 0x80 is 0xD0.
  EXPECT_EQ(0xD0, Nibble(0x28) << 4 | Nibble(0x80));
}

TEST(ParallelPort, EcrTestAndModesPerPort) {
  struct Row {
    const char *What;
    bool Ecr, Epp, Ps2;
    bool EcrFound, EppWorks, Ps2Works;
  } rows[] = {
      {"everything", true, true, true, true, true, true},
      {"plain SPP port", false, false, false, false, false, false},
      {"EPP and PS2 without an ECR", false, true, true, false, true, true},
      {"ECR, neither EPP nor PS2", true, false, false, true, false, false},
  };
  for (const auto &r : rows) {
    SCOPED_TRACE(r.What);
    DxSimParallelPortConfig cfg;
    cfg.Ecr = r.Ecr;
    cfg.Epp = r.Epp;
    cfg.Ps2 = r.Ps2;
    PortBench pb(cfg);
    Host &h = pb.H;

    // ECR test: three mode values must read back.
    h.Ctl({0x14});
    const uint8_t saved = h.In(0x402);
    bool found = true;
    for (uint8_t bits : {0x00, 0x20, 0x80}) {
      h.Out(0x402, static_cast<uint8_t>((saved & 0x1F) | bits));
      found = found && (h.In(0x402) & 0xE0) == bits;
    }
    h.Out(0x402, saved);
    EXPECT_EQ(r.EcrFound, found);

    // PS2 test: in input direction without a driver the data port reads the pull-ups; then register
    // 0 through the bidirectional transport must answer the card id.
    h.Latch(3);
    if (found) h.SetEcrMode(0x20);
    h.Out(0, 0xA5);
    h.Ctl({0x34});
    const bool floats = h.In(0) == 0xFF;
    h.Ctl({0x14});
    h.M = Mode::Ps2;
    EXPECT_EQ(r.Ps2Works, floats && h.Read(0) == 0x50);

    // EPP test, with the ECR modes the library tries in turn.
    bool epp = false;
    for (uint8_t bits : {0x80, 0x20, 0x00}) {
      if (found) h.SetEcrMode(bits);
      h.M = Mode::Epp;
      if (h.Read(0) == 0x50) epp = true;
      h.Out(1, 1);
      h.Out(1, 0);
    }
    EXPECT_EQ(r.EppWorks, epp);
  }
  // EPP at 0x3BC never works (the bench refuses to configure it; the port ignores it).
  PortBench at3bc(AllWorking(0x3BC));
  at3bc.H.Latch(3);
  at3bc.H.SetEcrMode(0x80);
  at3bc.H.M = Mode::Epp;
  EXPECT_EQ(0xFF, at3bc.H.Read(0));
}

TEST(ParallelPort, EppTimeoutWhenTheAdapterDoesNotAnswer) {
  PortBench pb(AllWorking());
  pb.H.Use(Mode::Spp, true);
  pb.H.SetEcrMode(0x80);
  pb.H.M = Mode::Epp;
  EXPECT_EQ(0xFF, pb.H.Read(0x02)); // nibble mode: EPP cycles stay unanswered
  EXPECT_EQ(1, pb.H.In(1) & 1);
  pb.H.Out(1, 1);
  EXPECT_EQ(0, pb.H.In(1) & 1);
}

TEST(ParallelPort, ClaimRulesAndEmptyAddresses) {
  DxVirtualBus bus;
  DxSimParallelPortConfig cfg;
  cfg.Base = 0x278;
  cfg.Irq = 5;
  DxSimParallelPort port(bus, cfg);
  Tervo32PortBackend be = DxSimParallelPort::Backend(&port);
  EXPECT_EQ(-39, be.claim(be.self, 0x378, 0, 7));
  EXPECT_EQ(0, be.claim(be.self, 0x278, 0, 5));
  EXPECT_EQ(-41, be.claim(be.self, 0x278, 0, 5));
  EXPECT_EQ(0xFF, be.read_port(be.self, 0x378 + 1));
  EXPECT_EQ(0xFF, be.read_port(be.self, 0x278 + 0x402)); // no ECR on this port
  be.release(be.self);
  EXPECT_EQ(0, be.claim(be.self, 0x278, 0, -1));

  Tervo32PortBackend none = DxSimParallelPort::Backend(nullptr);
  EXPECT_EQ(-39, none.claim(none.self, 0x378, 0, 7));
  EXPECT_EQ(0xFF, none.read_port(none.self, 0x379));
}

TEST(ParallelPort, InterruptLineFromTheController) {
  PortBench pb(AllWorking());
  Host &h = pb.H;
  h.Use(Mode::Epp, true);
  DxBusPort peer(pb.Bus, 4, nullptr);
  peer.Attach();
  // Bring the controller up at 125 kBit/s with object 14 receiving 0x100 and interrupts on.
  const uint8_t init[][2] = {
      {0x00, 0x41}, {0x02, 0x41}, {0x3F, 0x43}, {0x4F, 0xAB}, {0x06, 0xFF}, {0x07, 0xE0}, {0x0C, 0xFF},
      {0x0D, 0xFF}, {0xF2, 0x20}, {0xF3, 0x00}, {0xF6, 0x80}, {0xF0, 0xFB}, {0xF0, 0xBF}, {0x00, 0x02},
  };
  for (const auto &w : init)
    h.Write(w[0], w[1]);
  EXPECT_EQ(0x40, h.In(1) & 0x40); // nAck idle

  ICanRxObj_t m{};
  m.Id = 0x100;
  m.Dlc = 1;
  ASSERT_EQ(0, peer.Send(m));
  EXPECT_EQ(1, h.Be.wait_interrupt(h.Be.self, 10000));
  EXPECT_EQ(0, h.In(1) & 0x40);
  EXPECT_EQ(2, h.Read(0x5F));
  h.Write(0xF0, 0xFD);
  h.Write(0xF1, 0x7D);
  EXPECT_EQ(0, h.Read(0x5F));
  EXPECT_EQ(0x40, h.In(1) & 0x40);

  // With the port's interrupt enable (control bit 4) off, the line raises nothing.
  h.Ctl({0x04});
  ASSERT_EQ(0, peer.Send(m));
  pb.Bus.WaitIdle();
  EXPECT_EQ(0, h.Be.wait_interrupt(h.Be.self, 0));
  EXPECT_EQ(1u, pb.Port.InterruptsRaised());
  // Enabling it while the line is active raises the interrupt that would otherwise be lost.
  h.Ctl({0x14});
  EXPECT_EQ(1, h.Be.wait_interrupt(h.Be.self, 0));

  // cancel_wait ends a wait on another thread and is consumed by it.
  std::thread waiter([&] { EXPECT_EQ(-1, h.Be.wait_interrupt(h.Be.self, 60000)); });
  h.Be.cancel_wait(h.Be.self);
  waiter.join();
  EXPECT_EQ(0, h.Be.wait_interrupt(h.Be.self, 0));
}
