// The exact port steps of the adapter's bus protocol, recorded at the port backend.
#include "tervo32/Tervo32_card.h"
#include "tervo32/Wd_driver.h"
#include "tervo32/support/Recording_port.h"

#include <gtest/gtest.h>

#include <future>

using namespace tervo32;

namespace {

class PortSteps : public ::testing::Test {
protected:
  void SetUp() override {
    Tervo32PortBackend backend = Port.Backend();
    Wd.SetBackend(&backend);
    ASSERT_EQ(0, Wd.Open());
    ASSERT_EQ(0, Wd.RegisterCard(0x378, 0, -1));
    Card.Base = 0x378;
    Card.PortSetUp = true;
    Card.ConfigValue = 0x19;
  }

  std::string Run(void (*fn)(DxCard &)) {
    Port.Steps.clear();
    fn(Card);
    return FormatSteps(Port.Steps);
  }

  DxRecordingPort Port;
  DxWinDriver Wd;
  DxCard Card{Wd};
};

TEST_F(PortSteps, RegisterReadInEachMode) {
  // SPP: the value comes as two status nibbles; 0x28 and 0x80 give 0xD0.
  Card.Mode = ModeSpp;
  Port.Answer(0x379, {0x28, 0x80});
  Port.Steps.clear();
  EXPECT_EQ(0xD0, Card.RegRead(0x5F));
  EXPECT_EQ(
      "W 378=5F\nW 37A=15\nW 37A=1D\nW 37A=15\nW 37A=14\nW 37A=16\nR 379=28\nW 37A=12\nR 379=80\nW 37A=14\n",
      FormatSteps(Port.Steps));

  Card.Mode = ModePs2;
  Port.Answer(0x378, {0xA7});
  Port.Steps.clear();
  EXPECT_EQ(0xA7, Card.RegRead(0x11));
  EXPECT_EQ("W 378=11\nW 37A=15\nW 37A=1D\nW 37A=15\nW 37A=14\nW 37A=36\nW 37A=36\nR 378=A7\nW 37A=14\n",
            FormatSteps(Port.Steps));

  Card.Mode = ModeEpp;
  Port.Answer(0x37C, {0x42});
  Port.Steps.clear();
  EXPECT_EQ(0x42, Card.RegRead(0x01));
  EXPECT_EQ("W 37B=01\nR 37C=42\n", FormatSteps(Port.Steps));
}

TEST_F(PortSteps, RegisterWriteInEachMode) {
  const char *nibbleBus = "W 378=3F\nW 37A=15\nW 37A=1D\nW 37A=15\nW 378=C4\nW 37A=17\nW 37A=15\nW 37A=14\n";
  for (int mode : {ModeSpp, ModePs2}) {
    Card.Mode = mode;
    Port.Steps.clear();
    Card.RegWrite(0x3F, 0xC4);
    EXPECT_EQ(nibbleBus, FormatSteps(Port.Steps)) << "mode " << mode;
  }
  Card.Mode = ModeEpp;
  Port.Steps.clear();
  Card.RegWrite(0x3F, 0xC4);
  EXPECT_EQ("W 37B=3F\nW 37C=C4\n", FormatSteps(Port.Steps));
}

TEST_F(PortSteps, BlockReadSplitsIntoRegisterReads) {
  Card.Mode = ModeEpp;
  Port.Answer(0x37C, {1, 2, 3});
  uint8_t data[3] = {};
  Port.Steps.clear();
  Card.RegReadBlock(0x17, data, 3);
  EXPECT_EQ("W 37B=17\nR 37C=01\nW 37B=18\nR 37C=02\nW 37B=19\nR 37C=03\n", FormatSteps(Port.Steps));
  EXPECT_EQ(3, data[2]);
}

TEST_F(PortSteps, ConfigurationLatch) {
  EXPECT_EQ("W 378=19\nW 37A=10\nW 37A=18\nW 37A=18\nW 37A=10\nW 37A=14\n",
            Run([](DxCard &c) { c.Latch(0x19); }));
  // With an ECR the latch runs in SPP mode and puts the transfer mode back afterwards.
  Card.EcpBase = 0x778;
  Card.EcrPresent = true;
  Card.EcrModeBits = 0x80;
  EXPECT_EQ("W 77A=00\nW 378=03\nW 37A=10\nW 37A=18\nW 37A=18\nW 37A=10\nW 37A=14\nW 77A=80\n",
            Run([](DxCard &c) { c.Latch(3); }));
}

TEST_F(PortSteps, CardIdFromStatusNibbles) {
  // 0x28 / 0x80 give 0xD0: read correctly, and refused as no card of ours.
  Port.Answer(0x379, {0x28, 0x80});
  Port.Steps.clear();
  EXPECT_EQ(0xD0, Card.ReadCardIdRaw());
  EXPECT_EQ("W 378=03\nW 37A=10\nW 37A=18\nW 37A=18\nW 37A=10\nW 37A=14\n"
            "R 379=28\nW 37A=10\nR 379=80\nW 37A=14\n"
            "W 378=19\nW 37A=10\nW 37A=18\nW 37A=18\nW 37A=10\nW 37A=14\n",
            FormatSteps(Port.Steps));
  Port.Answer(0x379, {0x28, 0x80});
  EXPECT_EQ(-34, Card.ReadCardId());
  EXPECT_EQ(0xDD, Card.CardId);

  Port.Answer(0x379, {0xA8, 0x00}); // nibbles 5 and 8+... : 0x58 is no id of ours either
  EXPECT_EQ(-34, Card.ReadCardId());
  Port.Answer(0x379, {0xA8, 0x88}); // 0x51
  EXPECT_EQ(0, Card.ReadCardId());
  EXPECT_EQ(0x51, Card.CardId);

  Card.PortSetUp = false;
  EXPECT_EQ(-33, Card.ReadCardIdRaw());
}

TEST_F(PortSteps, EcrTest) {
  Card.EcpBase = 0x778;
  Port.Answer(0x77A, {0x35});
  EXPECT_EQ(
      "W 37A=14\nR 77A=35\nW 77A=15\nR 77A=15\nW 77A=35\nR 77A=35\nW 77A=95\nR 77A=95\nW 77A=35\nW 37A=14\n",
      Run([](DxCard &c) { EXPECT_TRUE(c.EcrTest()); }));
  // An ECR that cannot be reached (ppdev) reads 0xFF: no ECR, and the mode bits are never relied on.
  Port.Deaf(0x77A);
  Port.Steps.clear();
  EXPECT_FALSE(Card.EcrTest());
  // No ECP base, or the "none" marker: the ECR is not touched at all.
  for (unsigned ecp : {0u, 0xFFFFu}) {
    Card.EcpBase = ecp;
    Port.Steps.clear();
    EXPECT_FALSE(Card.EcrTest());
    EXPECT_TRUE(Port.Steps.empty());
  }
}

TEST_F(PortSteps, StatusNibble) {
  struct {
    uint8_t Status;
    uint8_t Nibble;
  } rows[] = {{0x28, 0xD}, {0x80, 0x0}, {0x00, 0x8}, {0xB8, 0x7}, {0x47, 0x8}};
  for (auto &row : rows)
    EXPECT_EQ(row.Nibble, StatusNibble(row.Status)) << std::hex << int(row.Status);
}

TEST_F(PortSteps, CardResetPausesOnlyOnRealHardware) {
  // The reset holds the card in reset for the pause on the library's clock; an emulated card
  // settles at once, so nothing waits there.
  auto clock = std::make_shared<DxManualClock>();
  Card.TimeSource = clock;
  for (int emulated : {0, 1}) {
    SCOPED_TRACE(emulated);
    Tervo32PortBackend backend = Port.Backend();
    backend.emulated = emulated;
    Wd.SetBackend(&backend);
    ASSERT_EQ(0, Wd.Open());
    ASSERT_EQ(0, Wd.RegisterCard(0x378, 0, -1));
    Port.Steps.clear();
    auto reset = std::async(std::launch::async, [&] { Card.AdapterReset(); });
    if (!emulated) {
      ASSERT_TRUE(clock->WaitForDeadline(DxCard::ResetPause));
      EXPECT_EQ(std::future_status::timeout, reset.wait_for(std::chrono::milliseconds(0)));
      clock->Advance(DxCard::ResetPause);
    }
    ASSERT_EQ(std::future_status::ready, reset.wait_for(std::chrono::seconds(10)));
    // Latch 0 (reset), then the configuration value: the same steps either way.
    EXPECT_EQ("W 378=00\nW 37A=10\nW 37A=18\nW 37A=18\nW 37A=10\nW 37A=14\n"
              "W 378=19\nW 37A=10\nW 37A=18\nW 37A=18\nW 37A=10\nW 37A=14\n",
              FormatSteps(Port.Steps));
  }
}

} // namespace
