// SDO client protocol: request bytes, answer checks, aborts and texts. The client runs over each
// path to the virtual bus (a test interface, the CAN-USB stack with a simulated adapter), against
// either the simulated CANopen node (correct server) or a scripted device that sends the answers a
// correct server never sends.

#include "base/App_tr.h"
#include "can/Sdo_client.h"
#include "can/support/Bus_can_interface.h"
#include "can/support/Sdo_test_host.h"
#include "can/support/Sdo_transport.h"
#include "sim/Sim_canopen_node.h"

#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

namespace {

// The same bit-rate setting goes to the path and to each device on the bus.
constexpr int Baud = 4;
// Answer timeout in ms for the transfers that get an answer.
constexpr int WaitMs = 200;
constexpr uint8_t Node = 5;
// 0x605 and 0x585 are 0x600 + Node and 0x580 + Node, the request and answer identifiers of node 5.
constexpr uint32_t Req = 0x605;
constexpr uint32_t Ans = 0x585;
constexpr int NoAnswer = 1; // in a table: the path's own code for a missing answer

// The bus and the client's path to it. The bench's time stands still: a transfer whose answer
// never comes ends by stepping it where the path waits on it.
struct PathFixture : ::testing::TestWithParam<SdoPath> {
  // The bus shares this manual clock, so time moves only when a test or the path steps it.
  std::shared_ptr<DxManualClock> Clock = std::make_shared<DxManualClock>();
  DxVirtualBus Bus{Clock};
  // Builds the client side for the parameter's path, Direct or CanUsb. Host sends and receives
  // through that path's interface.
  std::unique_ptr<SdoTransport> Path = MakeSdoTransport(GetParam(), Bus, Baud);
  TestSdoHost Host{Path->Interface()};
  void SetUp() override { ASSERT_TRUE(Path->Interface().IsOpen()); }
};

std::string PathName(const ::testing::TestParamInfo<SdoPath> &info) {
  return SdoPathName(info.param);
}

// Client against a scripted device.
struct ScriptedFixture : PathFixture {
  // Listens on Req and answers on Ans, the identifiers the tests pass to the client.
  ScriptedSdoDevice Dev{Bus, Baud, Req, Ans};
};

// Client against the simulated node.
struct NodeFixture : PathFixture {
  DxSimCanNode Dev{Bus, Node, Baud};
  void SetUp() override {
    PathFixture::SetUp();
    // 0x2000 sub 1 is a read-write U16, 0x2100 a domain of any length, 0x2200 a read-only U32
    // holding 0xCAFEBABE, and 0x2201 is write-only. The round-trip and abort tests depend on these
    // entries.
    Dev.AddEntry({0x2000, 1, DxOdType::U16, DxOdAccess::Rw, OdBytesU32(0, 2)});
    Dev.AddEntry({0x2100, 0, DxOdType::Dom, DxOdAccess::Rw, {}});
    Dev.AddEntry({0x2200, 0, DxOdType::U32, DxOdAccess::Ro, OdBytesU32(0xCAFEBABE)});
    Dev.AddEntry({0x2201, 0, DxOdType::U32, DxOdAccess::Wo, OdBytesU32(0)});
    // Started only after all entries are added.
    Dev.Start();
  }
};

} // namespace

TEST_P(ScriptedFixture, ExpeditedWriteOfUint16SendsSizeIndicatedFrame) {
  // Queues the device's reply to the next request: a download confirmation for 0x2000 sub 1.
  Dev.Then(B({0x60, 0x00, 0x20, 0x01}));
  const uint8_t data[] = {0x34, 0x12};
  EXPECT_EQ(SdoDownload(Host, data, 2, WaitMs, 1, 0x2000, Ans, Req), 0);
  auto req = Dev.Requests();
  ASSERT_EQ(req.size(), 1u);
  // 0x2B is an expedited download with two bytes indicated. Then come the index low byte first,
  // the sub index, the data, and zero padding.
  EXPECT_EQ(req[0], B({0x2B, 0x00, 0x20, 0x01, 0x34, 0x12, 0x00, 0x00}));
}

TEST_P(ScriptedFixture, ExpeditedCommandByteFollowsSizeMode) {
  struct Case {
    int Mode;
    int Length;
    uint8_t Command;
  };
  // Modes 1 and 2 indicate the size (0x2F, 0x2B, 0x27 and 0x23 for 1 to 4 bytes), except that mode
  // 2 sends 4 bytes as 0x22. Mode 0 and the unknown modes 7 and -1 always send 0x22, expedited
  // without a size.
  const Case cases[] = {
      {1, 1, 0x2F}, {1, 2, 0x2B}, {1, 3, 0x27}, {1, 4, 0x23}, {2, 1, 0x2F},  {2, 3, 0x27},
      {2, 4, 0x22}, {0, 1, 0x22}, {0, 4, 0x22}, {7, 2, 0x22}, {-1, 3, 0x22},
  };
  const uint8_t data[] = {1, 2, 3, 4};
  for (const Case &c : cases) {
    // The mode is set on the shared Host for each case, and each case queues its own confirmation.
    Host.SetMode(c.Mode);
    Dev.Then(B({0x60, 0x00, 0x30, 0x00}));
    ASSERT_EQ(SdoDownload(Host, data, c.Length, WaitMs, 0, 0x3000, Ans, Req), 0);
    auto req = Dev.Requests();
    // Data bytes past the length are zero in every case.
    EXPECT_EQ(req.back()[0], c.Command) << "mode " << c.Mode << " length " << c.Length;
    for (int i = 0; i < 4; ++i)
      EXPECT_EQ(req.back()[4 + i], i < c.Length ? data[i] : 0);
  }
}

// 10 bytes exceed the 4 an expedited frame holds, so the download is segmented as 7 + 3 bytes.
TEST_P(ScriptedFixture, TenByteDownloadSendsInitiateAndTwoSegments) {
  Dev.Then(B({0x60, 0x00, 0x20, 0x00}));
  Dev.Then(B({0x20}));
  Dev.Then(B({0x30}));
  std::vector<uint8_t> data(10);
  std::iota(data.begin(), data.end(), 1);
  EXPECT_EQ(SdoDownload(Host, data.data(), 10, WaitMs, 0, 0x2000, Ans, Req), 0);
  auto req = Dev.Requests();
  ASSERT_EQ(req.size(), 3u);
  // 0x21 is a segmented download with the size indicated; the size 10 is in bytes 4 to 7.
  EXPECT_EQ(req[0], B({0x21, 0x00, 0x20, 0x00, 10, 0, 0, 0}));
  // First segment: toggle 0, all seven data bytes used.
  EXPECT_EQ(req[1], B({0x00, 1, 2, 3, 4, 5, 6, 7}));
  // 0x19 is toggle 1 (bit 4), 4 unused bytes (bits 1 to 3, since 7 - 3 = 4) and last segment (bit
  // 0).
  EXPECT_EQ(req[2], B({0x19, 8, 9, 10, 0, 0, 0, 0}));
}

TEST_P(ScriptedFixture, DeviceAbortIsReportedAndNotAnswered) {
  // Abort for 0x2000 sub 1, carrying 0x06020000 low byte first in bytes 4 to 7.
  Dev.Then(B({0x80, 0x00, 0x20, 0x01, 0x00, 0x00, 0x02, 0x06}));
  const uint8_t data[] = {1};
  const int rc = SdoDownload(Host, data, 1, WaitMs, 1, 0x2000, Ans, Req);
  EXPECT_EQ(rc, SdoResultDeviceAbort);
  EXPECT_EQ(Host.LastAbortCode(), 0x06020000u);
  EXPECT_EQ(ResultText(rc, Host.LastAbortCode()), "ERROR -11: Object does not exist");
  EXPECT_EQ(Dev.Requests().size(), 1u); // no abort sent back
}

// Every local failure ends with one abort frame carrying the matching code; the answers are the
// ones a late or foreign answer would look like.
TEST_P(ScriptedFixture, LocalFailuresSendTheirAbortCode) {
  struct Case {
    const char *What;
    bool Upload;
    int Length; // download length / upload capacity
    // One scripted reply per client frame; nullopt queues no reply, so the transfer waits for its
    // timeout.
    std::vector<std::optional<SdoBytes>> Answers;
    int Code;
    uint32_t Abort;
  };
  // A foreign index or sub index aborts with 0x08000000, an unexpected command with 0x05040001, a
  // wrong toggle with 0x05030000, a missing answer with 0x05040000 and too much data with
  // 0x05040005.
  const std::vector<Case> cases = {
      {"other index", false, 2, {B({0x60, 0x01, 0x20, 0x01})}, SdoResultIndexMismatch, 0x08000000},
      {"other subindex", false, 2, {B({0x60, 0x00, 0x20, 0x02})}, SdoResultSubMismatch, 0x08000000},
      {"both differ", false, 2, {B({0x60, 0x01, 0x20, 0x02})}, SdoResultIndexSubMismatch, 0x08000000},
      {"upload answer to a download",
       false,
       2,
       {B({0x43, 0x00, 0x20, 0x01})},
       SdoResultUnexpected,
       0x05040001},
      {"download toggle",
       false,
       9,
       {B({0x60, 0x00, 0x20, 0x01}), B({0x30})},
       SdoResultWriteToggle,
       0x05030000},
      {"no answer", false, 2, {std::nullopt}, NoAnswer, 0x05040000},
      {"upload other index", true, 4, {B({0x43, 0x00, 0x21, 0x01})}, SdoResultIndexMismatch, 0x08000000},
      {"upload too large",
       true,
       4,
       {B({0x41, 0x00, 0x20, 0x01, 10, 0, 0, 0})},
       SdoResultTooMuchData,
       0x05040005},
      {"upload toggle",
       true,
       8,
       {B({0x41, 0x00, 0x20, 0x01, 8, 0, 0, 0}), B({0x10, 1, 2, 3, 4, 5, 6, 7})},
       SdoResultReadToggle,
       0x05030000},
      {"upload overrun",
       true,
       8,
       {B({0x40, 0x00, 0x20, 0x01}), B({0x00, 1, 2, 3, 4, 5, 6, 7}), B({0x10, 1, 2, 3, 4, 5, 6, 7})},
       SdoResultTooMuchData,
       0x05040005},
      {"download answer to an upload segment",
       true,
       8,
       {B({0x41, 0x00, 0x20, 0x01, 8}), B({0x20})},
       SdoResultUnexpected,
       0x05040001},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.What);
    // A new device on its own identifiers for each case keeps the fixture's device and earlier
    // cases out of the requests.
    ScriptedSdoDevice dev(Bus, Baud, 0x610, 0x590);
    for (const auto &a : c.Answers)
      dev.Then(a);
    // Length bytes of 0x55, used as download data or as upload capacity.
    std::vector<uint8_t> buf(static_cast<size_t>(c.Length), 0x55);
    int count = -1;
    auto transfer = [&] {
      return c.Upload ? SdoUpload(Host, buf.data(), c.Length, &count, 50, 1, 0x2000, 0x590, 0x610)
                      : SdoDownload(Host, buf.data(), c.Length, 50, 1, 0x2000, 0x590, 0x610);
    };
    const bool answered = c.Answers.back().has_value();
    // The clock stands still, so the transfer with no reply runs under TimingOut, which steps the
    // clock past the 50 ms wait.
    const int rc = answered ? transfer() : Path->TimingOut(50, transfer);
    // Each path has its own code for a missing answer, so NoAnswer in the table is replaced by it.
    EXPECT_EQ(rc, c.Code == NoAnswer ? Path->NoAnswerCode() : c.Code);
    auto req = dev.Requests();
    // One request per scripted reply plus the final abort frame.
    ASSERT_EQ(req.size(), c.Answers.size() + 1);
    EXPECT_EQ(req.back()[0], 0x80);
    EXPECT_EQ(req.back()[1], 0x00);
    EXPECT_EQ(req.back()[2], 0x20);
    EXPECT_EQ(req.back()[3], 0x01);
    EXPECT_EQ(AbortCodeIn(req.back()), c.Abort);
  }
}

TEST_P(ScriptedFixture, ExpeditedUploadWithIndicatedSize) {
  // 0x4F is an expedited upload with 4 - 3 = 1 valid byte; 0xAA to 0xCC are padding.
  Dev.Then(B({0x4F, 0x00, 0x20, 0x01, 0x7F, 0xAA, 0xBB, 0xCC}));
  uint8_t buf[4] = {9, 9, 9, 9};
  int count = 0;
  EXPECT_EQ(SdoUpload(Host, buf, 4, &count, WaitMs, 1, 0x2000, Ans, Req), 0);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(buf[0], 0x7F);
  EXPECT_EQ(buf[1], 0); // the buffer is cleared first; only the stated byte is copied
  // The upload request is just 0x40, the index and the sub index.
  EXPECT_EQ(Dev.Requests()[0], B({0x40, 0x00, 0x20, 0x01}));
}

TEST_P(ScriptedFixture, AbsentBufferOrDataDoesNothing) {
  int count = 7;
  EXPECT_EQ(SdoDownload(Host, nullptr, 4, WaitMs, 0, 0x2000, Ans, Req), 0);
  EXPECT_EQ(SdoUpload(Host, nullptr, 4, &count, WaitMs, 0, 0x2000, Ans, Req), 0);
  EXPECT_TRUE(Dev.Requests().empty());
}

TEST_P(ScriptedFixture, TransmitFailureSendsNoAbort) {
  Path->Interface().Close(); // every exchange now fails before anything reaches the bus
  const uint8_t data[] = {1};
  // ClosedCode is the path's own failure code; no abort follows, since nothing could be sent.
  EXPECT_EQ(SdoDownload(Host, data, 1, WaitMs, 0, 0x2000, Ans, Req), Path->ClosedCode());
  EXPECT_TRUE(Dev.Requests().empty());
}

TEST_P(NodeFixture, RoundTripsEveryLengthThroughTheNode) {
  // Lengths up to 4 go expedited and longer ones are segmented. 13, 14 and 15 end in last segments
  // of 6, 7 and 1 bytes.
  for (int length : {0, 1, 2, 3, 4, 5, 6, 7, 8, 13, 14, 15, 100}) {
    SCOPED_TRACE(length);
    std::vector<uint8_t> data(static_cast<size_t>(length));
    for (int i = 0; i < length; ++i)
      data[i] = static_cast<uint8_t>(0xA0 + i);
    ASSERT_EQ(SdoDownload(Host, data.data(), length, WaitMs, 0, 0x2100, Ans, Req), 0);
    std::vector<uint8_t> stored;
    ASSERT_TRUE(Dev.GetValue(0x2100, 0, stored));
    EXPECT_EQ(stored, data);

    std::vector<uint8_t> back(128, 0xEE);
    int count = -1;
    ASSERT_EQ(SdoUpload(Host, back.data(), 128, &count, WaitMs, 0, 0x2100, Ans, Req), 0);
    // count is compared only for length 0 and for lengths above 4.
    if (length == 0 || length > 4) {
      EXPECT_EQ(count, length);
    }
    EXPECT_EQ(std::vector<uint8_t>(back.begin(), back.begin() + length), data);
  }
}

TEST_P(NodeFixture, NodeAbortsSurfaceWithTheirTexts) {
  struct Case {
    bool Upload;
    uint16_t Index;
    uint8_t Sub;
    const char *Text;
  };
  // An unknown index, an unknown sub index, a write to the read-only 0x2200, a read of the
  // write-only 0x2201, and 4 bytes written to the U16 at 0x2000 sub 1.
  const Case cases[] = {
      {true, 0x2999, 0, "ERROR -11: Object does not exist"},
      {true, 0x2000, 9, "ERROR -11: Sub index does not exist"},
      {false, 0x2200, 0, "ERROR -11: Attempt to write read only object (read only object)"},
      {true, 0x2201, 0, "ERROR -11: Attempt to read write only object (write only object)"},
      {false, 0x2000, 1, "ERROR -11: Length of service parameter does not match"},
  };
  for (const Case &c : cases) {
    uint8_t buf[4] = {1, 2, 3, 4};
    int count = 0;
    const int rc = c.Upload ? SdoUpload(Host, buf, 4, &count, WaitMs, c.Sub, c.Index, Ans, Req)
                            : SdoDownload(Host, buf, 4, WaitMs, c.Sub, c.Index, Ans, Req);
    EXPECT_EQ(rc, SdoResultDeviceAbort) << c.Text;
    EXPECT_EQ(ResultText(rc, Host.LastAbortCode()), c.Text);
  }
}

TEST_P(NodeFixture, SegmentedUploadIntoSmallBufferFailsWithoutLosingTheServer) {
  std::vector<uint8_t> data(10, 0x42);
  ASSERT_EQ(SdoDownload(Host, data.data(), 10, WaitMs, 0, 0x2100, Ans, Req), 0);
  uint8_t small[4];
  int count = 0;
  // The 10 stored bytes come back segmented and overflow the 4-byte buffer.
  EXPECT_EQ(SdoUpload(Host, small, 4, &count, WaitMs, 0, 0x2100, Ans, Req), SdoResultTooMuchData);
  // The abort put the server back to idle: the next transfer works.
  uint8_t value[4];
  EXPECT_EQ(SdoUpload(Host, value, 4, &count, WaitMs, 0, 0x2200, Ans, Req), 0);
  // 0xCAFEBABE arrives low byte first, so the first byte is 0xBE.
  EXPECT_EQ(value[0], 0xBE);
  EXPECT_EQ(count, 4);
}

// Each fixture's tests run once over each path.
INSTANTIATE_TEST_SUITE_P(Paths, ScriptedFixture, ::testing::Values(SdoPath::Direct, SdoPath::CanUsb),
                         PathName);
INSTANTIATE_TEST_SUITE_P(Paths, NodeFixture, ::testing::Values(SdoPath::Direct, SdoPath::CanUsb), PathName);

// The monitor's status column speaks the user's language; a script's exception text stays English,
// since scripts and logs match it.
TEST(SdoTexts, StatusColumnTranslatedExceptionTextEnglish) {
  // The hook wraps each text it translates in its context. The expected strings show that the
  // status prefix and the abort description are translated, but the "ERROR n:" part is not.
  vexo::SetTranslateHook(
      [](const char *context, const char *text) { return std::string(context) + "{" + text + "}"; });
  EXPECT_EQ(StatusTextOf(-11, 0x06020000),
            "DCanMonitor{error -11: }ERROR -11: DSdoClient{Object does not exist}");
  EXPECT_EQ(StatusTextOf(-99, 0), "DCanMonitor{error -99: }ERROR -99: DSdoClient{(no description)}");
  // ResultText stays untranslated even with the hook set.
  EXPECT_EQ(ResultText(-11, 0x06020000), "ERROR -11: Object does not exist");
  EXPECT_EQ(AbortText(0x12345678), "Unknown error (12345678h)");
  // Resets the hook so later tests get plain texts.
  vexo::SetTranslateHook(nullptr);
}

TEST(SdoTexts, TablesAndMessages) {
  EXPECT_EQ(AbortText(0x05030000), "Togglebit");
  EXPECT_EQ(AbortText(0x08000023), "Object dictionary generation fails");
  EXPECT_EQ(AbortText(0x12345678), "Unknown error (12345678h)");
  // Result 0 has no text, and a code without a description reads "(no description)".
  EXPECT_EQ(ResultText(0, 0), "");
  EXPECT_EQ(ResultText(-99, 0), "ERROR -99: (no description)");
  EXPECT_EQ(ResultText(-622, 0), "ERROR -622: [CAN] transmit timeout");
  EXPECT_EQ(ResultText(-583, 0), "ERROR -583: [CAN] timeout at wait for answer");
  EXPECT_EQ(ResultText(-16, 0), "ERROR -16: [CAN] SDO-Transfer: to much data");
  // StatusTextOf gives "ok" for 0; otherwise it puts "error n: " before ResultText.
  EXPECT_EQ(StatusTextOf(0, 0), "ok");
  EXPECT_EQ(StatusTextOf(-10, 0), "error -10: ERROR -10: [CAN] SDO-Protocol: timeout at wait for answer");
  // Maps each local result code to the abort code sent for it; -99, a code without a description,
  // gets 0x08000000.
  const std::pair<int, uint32_t> aborts[] = {{-14, 0x05030000}, {-15, 0x05030000},  {-10, 0x05040000},
                                             {-17, 0x05040000}, {-583, 0x05040000}, {-621, 0x05040000},
                                             {-12, 0x05040001}, {-16, 0x05040005},  {-18, 0x08000000},
                                             {-20, 0x08000000}, {-99, 0x08000000}};
  for (auto [code, abort] : aborts)
    EXPECT_EQ(AbortCodeOf(code), abort) << code;

  DxVirtualBus bus;
  TestBusCanInterface iface(bus, Baud);
  TestSdoHost host(iface);
  // The result text is appended only when a host is given and the code is not zero.
  EXPECT_EQ(ErrorMessage(nullptr, "Read of SDO failed", -10), "Read of SDO failed");
  EXPECT_EQ(ErrorMessage(&host, "Read of SDO failed", 0), "Read of SDO failed");
  EXPECT_EQ(ErrorMessage(&host, "Read of SDO failed", -10),
            "Read of SDO failed - ERROR -10: [CAN] SDO-Protocol: timeout at wait for answer");
}
