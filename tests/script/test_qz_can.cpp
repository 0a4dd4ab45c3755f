// qz_can against the monitor engine on the simulated bus with a simulated CANopen node.

#include "script/support/Script_fixture.h"

#include "base/Dx_ring.h"
#include "can/Can_monitor.h"
#include "can/support/Bus_can_interface.h"
#include "script/Pym_can.h"
#include "script/Script_msg_buffer.h"
#include "sim/Sim_canopen_node.h"
#include "sim/Sim_virtual_bus.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <unistd.h>

namespace {

// BitRateToCode below maps 125 to 4; the node, the interface and the sniffer all use this code on
// the one bus.
constexpr int Baud = 4; // 125 kBit/s
// Scripts address this node as 5; node 9 in the failure test has nobody answering.
constexpr uint8_t NodeId = 5;

// Bus is declared first because Node, Sniffer and the interface are built on it. The monitor is
// reset in TearDown rather than left to member destruction, so that it goes while those members
// still exist.
struct CanBench : ::testing::Test {
  ScriptBench &B = SharedBench();
  DxVirtualBus Bus;
  DAppPar Par{(std::filesystem::temp_directory_path() / "vexo_qz_can_unused.ini").string(), false};
  DxSimCanNode Node{Bus, NodeId, Baud};
  // Non-owning pointer into the interface the monitor owns; valid only while Monitor lives.
  TestBusCanInterface *Iface = nullptr;
  std::unique_ptr<DCanMonitor> Monitor;

  // Frames seen on the bus by a bystander.
  std::mutex SeenMutex;
  // Filled from the sniffer's callback and read by the test, so both sides lock SeenMutex.
  std::vector<ICanRxObj_t> Seen;
  // Attached only at the end of SetUp, so traffic from starting the node and the monitor stays out
  // of Seen, which the "nothing was sent" checks rely on.
  DxBusPort Sniffer{Bus, Baud, [this](const ICanRxObj_t &m) {
                      std::lock_guard<std::mutex> lock(SeenMutex);
                      Seen.push_back(m);
                    }};

  void SetUp() override {
    // Both SDO timeouts go into Par before the monitor is built from it.
    Par.CanPp.TimeoutSdoRd = 200;
    Par.CanPp.TimeoutSdoWr = 200;
    Node.AddEntry({0x2000, 1, DxOdType::U8, DxOdAccess::Rw, {0}});
    Node.AddEntry({0x2001, 1, DxOdType::U16, DxOdAccess::Rw, {0, 0}});
    Node.AddEntry({0x2002, 1, DxOdType::U32, DxOdAccess::Rw, {0, 0, 0, 0}});
    // "too long for four" is 17 bytes: a plain SdoRd of it fails with SdoResultTooMuchData, while
    // SdoRd_str reads it whole.
    Node.AddEntry({0x2003, 0, DxOdType::Str, DxOdAccess::Ro, OdBytesStr("too long for four")});
    Node.AddEntry({0x2004, 0, DxOdType::Str, DxOdAccess::Rw, OdBytesStr("")});
    Node.AddEntry({0x2005, 0, DxOdType::Dom, DxOdAccess::Rw, {9, 8, 7}});
    Node.AddEntry({0x2006, 0, DxOdType::F32, DxOdAccess::Rw, {0x00, 0x00, 0xAC, 0x41}}); // 21.5
    Node.AddEntry({0x2008, 0, DxOdType::Str, DxOdAccess::Ro, {'H', 0xFF, 0, 'x'}});      // padded, not UTF-8
    Node.AddCyclic({0x185, 0, {1, 2, 3}}); // answers remote requests only
    Node.Start();
    // The raw pointer must be taken before the move, because after std::move the unique_ptr no
    // longer holds the interface.
    auto iface = std::make_unique<TestBusCanInterface>(Bus, Baud);
    Iface = iface.get();
    Monitor = std::make_unique<DCanMonitor>(Par, nullptr, std::move(iface));
    // Received frames reach the context's script buffer through this listener; the buffer tests
    // below depend on it.
    Monitor->AddRxListener(&B.Context.MsgBuffer);
    ASSERT_EQ(Monitor->Start(), 0);
    Sniffer.Attach();
    // The context gets the monitor only after Start succeeded; the ASSERT above ends SetUp before
    // this on failure.
    B.Context.CanMonitor = Monitor.get();
  }
  void TearDown() override {
    // The pointer is cleared before the monitor is destroyed, so the shared bench's context never
    // points at a deleted monitor.
    B.Context.CanMonitor = nullptr;
    Monitor.reset();
  }

  std::vector<ICanRxObj_t> SeenFrames() {
    // Waiting for the bus to go idle first lets every frame sent so far reach the sniffer before
    // the copy is taken under the lock.
    Bus.WaitIdle();
    std::lock_guard<std::mutex> lock(SeenMutex);
    return Seen;
  }
  std::vector<uint8_t> Value(uint16_t index, uint8_t sub) {
    std::vector<uint8_t> v;
    // EXPECT rather than ASSERT: a missing entry records a failure and the caller gets an empty
    // vector.
    EXPECT_TRUE(Node.GetValue(index, sub, v));
    return v;
  }
  // Runs a script and expects success; returns its output.
  std::string Ok(const std::string &script) {
    // The import is prefixed so each test script can use qz_can directly; B.Err is shown if the
    // run fails.
    EXPECT_EQ(B.Run("import qz_can\n" + script), 0) << B.Err;
    return B.Out;
  }
};

// Bytes arrive low byte first. Example: -2 as a 32-bit value is 0xFFFFFFFE, sent as FE FF FF FF.
// The 16-bit writes accept the whole range -32768..65535 whatever the sign in the name, so ui16
// with -1 and i16 with 0xFFFE both work. The last two cases pass the optional timeout and base
// arguments, both as -1 and as 0x600/0x580, and still reach node 5.
TEST_F(CanBench, SdoWritesSendTheTypedBytes) {
  struct Case {
    const char *Call;
    uint16_t Index;
    std::vector<uint8_t> Bytes;
  } cases[] = {
      {"SdoWr_i8(5, 0x2000, 1, -1)", 0x2000, {0xFF}},
      {"SdoWr_ui8(5, 0x2000, 1, 255)", 0x2000, {0xFF}},
      {"SdoWr_ui16(5, 0x2001, 1, 0x1234)", 0x2001, {0x34, 0x12}},
      {"SdoWr_ui16(5, 0x2001, 1, -1)", 0x2001, {0xFF, 0xFF}},
      {"SdoWr_i16(5, 0x2001, 1, -32768)", 0x2001, {0x00, 0x80}},
      {"SdoWr_i16(5, 0x2001, 1, 0xFFFE)", 0x2001, {0xFE, 0xFF}},
      {"SdoWr(5, 0x2002, 1, -2)", 0x2002, {0xFE, 0xFF, 0xFF, 0xFF}},
      {"SdoWr(5, 0x2002, 1, -2**31)", 0x2002, {0x00, 0x00, 0x00, 0x80}},
      {"SdoWr_ui32(5, 0x2002, 1, 0xFFFFFFFF)", 0x2002, {0xFF, 0xFF, 0xFF, 0xFF}},
      {"SdoWr_i32(5, 0x2002, 1, 0x01020304, 65535, -1, -1)", 0x2002, {4, 3, 2, 1}},
      {"SdoWr_ui32(5, 0x2002, 1, 7, 100, 0x600, 0x580)", 0x2002, {7, 0, 0, 0}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Call);
    // Each call runs as a script of its own, and SCOPED_TRACE names the call on failure.
    Ok(std::string("qz_can.") + c.Call);
    EXPECT_EQ(Value(c.Index, 1), c.Bytes);
  }
}

// The same stored bytes read differently by type: FE FF is -2 as i16 and 65534 as ui16, 0x80 is
// -128 as i8 and 128 as ui8. FF FF FF FF prints -1 from both SdoRd_ui32 and SdoRd, and an i32 read
// of the two-byte entry gives 65534, so a short answer is not sign-extended.
TEST_F(CanBench, SdoReadsReduceByType) {
  Node.SetValue(0x2001, 1, {0xFE, 0xFF});
  Node.SetValue(0x2000, 1, {0x80});
  Node.SetValue(0x2002, 1, {0xFF, 0xFF, 0xFF, 0xFF});
  EXPECT_EQ(Ok("print(qz_can.SdoRd_i16(5, 0x2001, 1), qz_can.SdoRd_ui16(5, 0x2001, 1),\n"
               "      qz_can.SdoRd_i8(5, 0x2000, 1), qz_can.SdoRd_ui8(5, 0x2000, 1),\n"
               "      qz_can.SdoRd_ui32(5, 0x2002, 1), qz_can.SdoRd(5, 0x2002, 1, 65535),\n"
               "      qz_can.SdoRd_i32(5, 0x2001, 1, 65535, -1, -1))\n"),
            "-2 65534 -128 128 -1 -1 65534\n");
}

// Failures raise qz_can.Error: still an Exception with the client's message, and the code.
TEST_F(CanBench, FailedTransfersRaiseTheModulesErrorWithTheCode) {
  // Each attempt prints exactly one line: "no error", "TypeError", or the error's Exception check,
  // code and text.
  const std::string out = Ok(R"PY(
def attempt(f, *args):
    try:
        f(*args)
        print('no error')
    except TypeError:
        print('TypeError')
    except qz_can.Error as e:
        print(isinstance(e, Exception), e.code, e)
attempt(qz_can.SdoRd, 5, 0x2999, 0)                  # no such object: device abort
attempt(qz_can.SdoRd, 5, 0x2003, 0)                  # answers with more than four bytes
attempt(qz_can.SdoWr, 5, 0x2003, 0, 1)               # read-only
attempt(qz_can.SdoRd, 9, 0x2000, 1, 50)              # nobody answers
attempt(qz_can.SdoRd, 5, 0x2000, 1, 50, 0x640, -1)   # request to the wrong base
attempt(qz_can.SdoRd, '5', 0x2000, 1)
attempt(qz_can.SdoWr, 5, 0x2000, 1)
attempt(qz_can.SdoRd, 5, 0x2000, 1, 1, 2, 3, 4)
)PY");
  std::istringstream lines(out);
  std::string line;
  std::vector<std::string> got;
  while (std::getline(lines, line))
    got.push_back(line);
  // Eight lines, one per attempt; fewer would mean the script stopped early.
  ASSERT_EQ(got.size(), 8u) << out;
  // Builds the expected line from the monitor's own message for a code, so the test does not
  // depend on its wording.
  const auto error = [this](const char *message, int code) {
    return "True " + std::to_string(code) + " " + ErrorMessage(Monitor.get(), message, code);
  };
  // -11 is the device's abort for the unknown object 0x2999.
  EXPECT_EQ(got[0], "True -11 Read of SDO failed - ERROR -11: Object does not exist");
  EXPECT_EQ(got[1], error("Read of SDO failed", SdoResultTooMuchData));
  // rfind with position 0 is a prefix check; the abort text may go on past the part compared here.
  EXPECT_EQ(got[2].rfind("True -11 Write of SDO failed - ERROR -11: Attempt to write read only", 0), 0u)
      << got[2];
  for (int i : {3, 4})
    EXPECT_EQ(got[i].rfind("True -", 0), 0u) << got[i]; // the interface's timeout code
  // A string node, a write without its value and too many arguments are refused as wrong calls,
  // not as transfer errors.
  for (int i : {5, 6, 7})
    EXPECT_EQ(got[i], "TypeError");
}

// Each case names the argument it refuses; nothing reaches the bus or the monitor.
TEST_F(CanBench, ArgumentsWithoutASensibleReadingAreRefusedBeforeAnythingIsSent) {
  // The script prints only the cases that behave differently from the list, so the whole expected
  // output is the final GetMsg's "None". Example: 2**70 + 5 is reported in full in decimal, not
  // cut down to a machine word.
  EXPECT_EQ(Ok(R"PY(
cases = [
    ('SdoWr_ui16(5, 0x12001, 1, 777)', OverflowError, 'index 0x12001'),
    ('SdoRd(5, -1, 0)', OverflowError, 'index'),
    ('SdoRd_ui32(5, 0x2002, 257)', OverflowError, 'subindex 0x101'),
    ('SdoRd(0x105, 0x2000, 1)', OverflowError, 'node 261'),
    ('SdoRd(-1, 0x2000, 1)', OverflowError, 'node'),
    ('SdoWr_ui16(5, 0x2001, 1, 70000)', OverflowError, 'value 70000 is out of range -32768..65535'),
    ('SdoWr_i16(5, 0x2001, 1, -32769)', OverflowError, 'value'),
    ('SdoWr_ui8(5, 0x2000, 1, 256)', OverflowError, 'value'),
    ('SdoWr_i8(5, 0x2000, 1, -129)', OverflowError, 'value'),
    ('SdoWr_ui32(5, 0x2002, 1, 2**70 + 5)', OverflowError, 'value 1180591620717411303429'),
    ('SdoWr(5, 0x2002, 1, 2**32)', OverflowError, 'value'),
    ('SdoWr_i32(5, 0x2002, 1, -2**31 - 1)', OverflowError, 'value'),
    ('SdoRd(5, 0x2000, 1, 2**31)', OverflowError, 'timeout'),
    ('SdoRd(5, 0x2000, 1, 50, 0x40000600)', ValueError, 'request_base'),
    ('SdoRd(5, 0x2000, 1, 50, -1, 0x7FC)', ValueError, 'answer_base 0x7FC with node 5'),
    ('SdoRd(5, 0x2000, 1, 50, 0x3FFFFFFF)', ValueError, 'request_base'),
    ('SdoRd(5, 0x2000, 1, 50, 2**32)', OverflowError, 'request_base'),
    ('SdoRd(5, 0x2000, 1.0)', TypeError, 'subindex'),
    ('SdoWr_f32(5, 0x2006, 0, 1e300)', OverflowError, 'value'),
    ('SdoWr_f32(5, 0x2006, 0, "1.5")', TypeError, 'value'),
    ('SdoWr_str(5, 0x2004, 0, 5)', TypeError, 'value'),
    ('SdoWr_str(5, 0x2004, 0, "\\ud800")', UnicodeEncodeError, 'surrogate'),
    ('SdoWr_bytes(5, 0x2005, 0, "text")', TypeError, 'value'),
    ('SdoWr_bytes(5, 0x2005, 0, bytes(4097))', ValueError, 'value has 4097 bytes'),
    ('SetBaudrate(123)', ValueError, 'rate 123'),
    ('SetBaudrate(9)', ValueError, 'rate 9'),
    ('SetBaudrate(-1)', ValueError, 'rate -1'),
    ('PdoWr(0x900, [1])', ValueError, 'cob_id 0x900'),
    ('PdoWr(2**32, [1])', OverflowError, 'cob_id'),
    ('PutMsg(0x181, (1,))', TypeError, 'list'),
    ('PdoRd(-2**31 - 1)', OverflowError, 'cob_id'),
    ('SetMsgBufSize(2**31)', OverflowError, 'capacity'),
    ('Open(1)', TypeError, 'Open()'),
    ('Close(None)', TypeError, 'Close()'),
    ('IsOpened(1)', TypeError, 'IsOpened()'),
    ('EnableMsgBuf(1, 2, 3)', TypeError, 'EnableMsgBuf()'),
    ('DisableMsgBuf(1)', TypeError, 'DisableMsgBuf()'),
    ('GetMsg("junk")', TypeError, 'GetMsg()'),
    ('IsMsg(1)', TypeError, 'IsMsg()'),
    ('GetMsgCount(0)', TypeError, 'GetMsgCount()'),
]
for call, expected, text in cases:
    try:
        eval('qz_can.' + call)
        print(call, 'was accepted')
    except expected as e:
        if text not in str(e):
            print(call, 'says', e)
    except Exception as e:
        print(call, 'raised', type(e).__name__, e)
print(qz_can.GetMsg())
)PY"),
            "None\n");
  // No frame reached the bus, not even from the SetBaudrate or PdoWr cases.
  EXPECT_TRUE(SeenFrames().empty());
  // The written entries keep the zero bytes from SetUp, so no refused write changed anything on
  // the node.
  EXPECT_EQ(Value(0x2000, 1), (std::vector<uint8_t>{0}));
  EXPECT_EQ(Value(0x2001, 1), (std::vector<uint8_t>{0, 0}));
  EXPECT_EQ(Value(0x2002, 1), (std::vector<uint8_t>{0, 0, 0, 0}));
  // The refused SetBaudrate calls left the interface at the fixture's code.
  EXPECT_EQ(Iface->Port().GetBaudCode(), Baud);
}

// Texts, byte strings and floats, expedited and segmented, both ways.
TEST_F(CanBench, TypedTransfersCarryTextsBytesAndFloats) {
  // Expected output: 0x2008 comes back as 'H' plus a replacement character, because the text ends
  // at the zero byte and 0xFF is no UTF-8. After 'ab' is written, a bytes read shows exactly two
  // bytes, not padding. 4096 bytes go out and come back unchanged, and an f32 read of a two-byte
  // entry is a ValueError naming both sizes.
  EXPECT_EQ(Ok(R"PY(
print(qz_can.SdoRd_str(5, 0x2003, 0), qz_can.SdoRd_f32(5, 0x2006, 0), qz_can.SdoRd_bytes(5, 0x2005, 0))
print(ascii(qz_can.SdoRd_str(5, 0x2008, 0)), ascii(qz_can.SdoRd_str(5, 0x2004, 0)))
qz_can.SdoWr_str(5, 0x2004, 0, 'grüße, Vexo')
print(qz_can.SdoRd_str(5, 0x2004, 0))
qz_can.SdoWr_str(5, 0x2004, 0, 'ab')
print(qz_can.SdoRd_bytes(5, 0x2004, 0))
qz_can.SdoWr_bytes(5, 0x2005, 0, bytearray(range(10)))
print(qz_can.SdoRd_bytes(5, 0x2005, 0).hex())
qz_can.SdoWr_f32(5, 0x2006, 0, -1.25)
print(qz_can.SdoRd_f32(5, 0x2006, 0, 65535, -1, -1))
data = bytes(range(256)) * 16
qz_can.SdoWr_bytes(5, 0x2005, 0, data)
print(qz_can.SdoRd_bytes(5, 0x2005, 0) == data)
try:
    qz_can.SdoRd_f32(5, 0x2001, 1)
except ValueError as e:
    print(e)
)PY"),
            "too long for four 21.5 b'\\t\\x08\\x07'\n'H\\ufffd' ''\ngrüße, "
            "Vexo\nb'ab'\n00010203040506070809\n-1.25\n"
            "True\nSdoRd_f32(): the device delivered 2 bytes, a 32-bit float has 4\n");
  // -1.25 as an IEEE single is 0xBFA00000, stored low byte first.
  EXPECT_EQ(Value(0x2006, 0), (std::vector<uint8_t>{0x00, 0x00, 0xA0, 0xBF}));
  // Writing the shorter text replaced the longer one entirely; nothing of "grüße, Vexo" is left
  // behind it.
  EXPECT_EQ(Value(0x2004, 0), (std::vector<uint8_t>{'a', 'b'}));
}

TEST_F(CanBench, PdoWriteSendsUpToEightIntBytesAndExtendedFrames) {
  // Ten items send only the first eight, 0x1FF and -1 both send FF, and the extended identifier
  // keeps its high bit. An empty list gives a frame with no data. A float element, a tuple,
  // missing data and a string identifier are each a TypeError.
  const std::string out = Ok(R"PY(
qz_can.PdoWr(0x181, [1, 2, 3])
qz_can.PdoWr(0x182, list(range(1, 11)))
qz_can.PdoWr(0x20000183, [0x1FF, -1])
qz_can.PutMsg(0x184, [])
for bad in ((0x181, [1, 2.5]), (0x181, (1, 2)), (0x181,), ('x', [1])):
    try:
        qz_can.PdoWr(*bad)
    except TypeError:
        print('TypeError')
)PY");
  EXPECT_EQ(out, "TypeError\nTypeError\nTypeError\nTypeError\n");
  auto frames = SeenFrames();
  std::vector<std::pair<uint32_t, std::vector<uint8_t>>> got;
  for (const auto &f : frames) {
    const uint32_t id = f.Id; // packed field: copy before use
    // The mask drops bits above the 29-bit identifier, so 0x20000183 falls in the 0x181..0x184
    // window, while got still stores the unmasked id.
    if ((id & 0x1FFFFFFF) >= 0x181 && (id & 0x1FFFFFFF) <= 0x184)
      got.emplace_back(id, std::vector<uint8_t>(f.Data, f.Data + f.Dlc));
  }
  using Row = std::pair<uint32_t, std::vector<uint8_t>>;
  EXPECT_EQ(
      got,
      (std::vector<Row>{
          {0x181, {1, 2, 3}}, {0x182, {1, 2, 3, 4, 5, 6, 7, 8}}, {0x20000183, {0xFF, 0xFF}}, {0x184, {}}}));
}

TEST_F(CanBench, PdoReadRequestsTheRemoteFrame) {
  // 0x185 is answered by the node's cyclic entry, whose data comes back as a list; nothing answers
  // 0x186, which gives the PDO read error.
  EXPECT_EQ(Ok("print(qz_can.PdoRd(0x185))\n"
               "try:\n    qz_can.PdoRd(0x186)\nexcept Exception as e:\n    print(str(e).startswith('Read of "
               "PDO failed'))\n"),
            "[1, 2, 3]\nTrue\n");
}

// The table takes either a rate in kBit/s or a code 0..8. 8 is read as a code because no rate of 8
// exists. Rates not in the table, such as 333, and values outside the code range give -1.
TEST_F(CanBench, BaudrateTakesKbitOrCode) {
  struct Case {
    int Rate, Code;
  } cases[] = {{125, 4}, {4, 4},  {1000, 0}, {800, 1}, {500, 2},  {250, 3},  {100, 5}, {50, 6},
               {20, 7},  {10, 8}, {8, 8},    {0, 0},   {333, -1}, {123, -1}, {9, -1},  {-1, -1}};
  for (auto c : cases)
    EXPECT_EQ(BitRateToCode(c.Rate), c.Code) << c.Rate;
  Ok("qz_can.SetBaudrate(1000)\n");
  // The interface's code shows the change reached the port: 1000 kBit/s is code 0.
  EXPECT_EQ(Iface->Port().GetBaudCode(), 0);
  // A rate the table does not have changes nothing.
  EXPECT_EQ(
      Ok("qz_can.SetBaudrate(125)\n"
         "try:\n    qz_can.SetBaudrate(123)\nexcept ValueError as e:\n    print(e)\n"),
      "SetBaudrate(): rate 123 is neither a bit rate of the table (1000, 800, 500, 250, 125, 100, 50, 20, "
      "10 kBit/s) nor a code 0..8\n");
  // Still 4 from the preceding SetBaudrate(125), since the refused 123 changed nothing.
  EXPECT_EQ(Iface->Port().GetBaudCode(), 4);
}

TEST_F(CanBench, OpenReopenCloseRunOnTheGuiThread) {
  // IsOpened answers 1 or 0; Reopen on an open interface leaves it open.
  EXPECT_EQ(Ok("print(qz_can.IsOpened())\nqz_can.Close()\nprint(qz_can.IsOpened())\n"
               "qz_can.Open()\nprint(qz_can.IsOpened())\nqz_can.Reopen()\nprint(qz_can.IsOpened())\n"),
            "1\n0\n1\n1\n");
  // A closed interface refuses transfers with an error, it does not crash or hang.
  EXPECT_EQ(Ok("qz_can.Close()\ntry:\n    qz_can.SdoRd(5, 0x2000, 1, 50)\nexcept Exception as e:\n"
               "    print(str(e).startswith('Read of SDO failed'))\nqz_can.Open()\nprint(qz_can.SdoRd_ui8(5, "
               "0x2000, 1))\n"),
            "True\n0\n");
  // Makes the next open on the test interface fail; the message carries CanResultNoneOpened, not
  // -13, and the interface stays closed.
  Iface->SetOpenResult(-13);
  EXPECT_EQ(Ok("try:\n    qz_can.Reopen()\nexcept Exception as e:\n    print(e)\nprint(qz_can.IsOpened())\n"),
            ErrorMessage(Monitor.get(), "Can't reopen the interface", CanResultNoneOpened) + "\n0\n");
}

TEST_F(CanBench, WithoutTheMonitorEveryFunctionFailsWithCodeMinusOne) {
  B.Context.CanMonitor = nullptr;
  // IsOpened answers 0 rather than raising. Each other function raises its error, whose text here
  // is the bare message with no code appended.
  EXPECT_EQ(Ok(R"PY(
print(qz_can.IsOpened())
for name, args in (('Open', ()), ('Reopen', ()), ('Close', ()), ('SetBaudrate', (4,)),
                   ('SdoWr', (5, 1, 0, 0)), ('SdoRd_ui8', (5, 1, 0)), ('PdoWr', (1, [1])),
                   ('PdoRd', (1,)), ('PutMsg', (1, []))):
    try:
        getattr(qz_can, name)(*args)
    except Exception as e:
        print(e)
)PY"),
            "0\nCan't open the interface\nCan't reopen the interface\nCan't close the interface\n"
            "Can't set the baudrate\nWrite of SDO failed\nRead of SDO failed\nWrite of PDO failed\n"
            "Read of PDO failed\nWrite of PDO failed\n");
}

// Values for the plots go to the monitor's queue with a time on the receive path's clock.
TEST_F(CanBench, PlotValueQueuesNamedValuesForThePlots) {
  // Taken on the receive path's clock, so the queued value's time can be compared with it.
  const int64_t before = Monitor->ReceivePath().Stamp({}, 0).HostTimeNs;
  EXPECT_EQ(Ok(R"PY(
qz_can.PlotValue('efficiency', 0.93, '%')
qz_can.PlotValue('x' * 100, 2)
for args in (('', 1), ('a', 'b')):
    try:
        qz_can.PlotValue(*args)
    except Exception as e:
        print(type(e).__name__)
)PY"),
            "ValueError\nTypeError\n");
  DCanPlotValue v;
  // The values come out in the order the script queued them. The empty name (ValueError) and the
  // string value (TypeError) queued nothing, so exactly two are there.
  ASSERT_TRUE(Monitor->PlotValues().Take(v));
  EXPECT_STREQ(v.Name, "efficiency");
  EXPECT_STREQ(v.Unit, "%");
  EXPECT_EQ(v.Value, 0.93);
  EXPECT_GE(v.HostTimeNs, before);
  ASSERT_TRUE(Monitor->PlotValues().Take(v));
  EXPECT_EQ(std::string(v.Name), std::string(63, 'x')); // cut to fit
  EXPECT_FALSE(Monitor->PlotValues().Take(v));
}

// The scripts' buffer keeps the oldest frames when full, hands them out in order and is gone
// after the run.
TEST_F(CanBench, MessageBufferKeepsTheFirstFramesInOrderAndEndsWithTheRun) {
  // The flag file is the handshake: the script enables its buffer, prints "ready" and polls for
  // the file, and the test sends its frames before creating it. The pid in the name keeps parallel
  // runs apart.
  const auto flag = std::filesystem::temp_directory_path() / ("vexo_msgbuf_go_" + std::to_string(getpid()));
  std::filesystem::remove(flag);
  // Enabling twice is harmless. As the buffer's size outlasts the run, the script sets a larger
  // size before it ends.
  B.Start("import qz_can, os, time\n"
          "qz_can.SetMsgBufSize(2)\nqz_can.EnableMsgBuf()\nqz_can.EnableMsgBuf()\n"
          "print('ready')\n"
          "while not os.path.exists(" +
          std::string("'") + flag.string() +
          "'):\n    time.sleep(0.001)\n"
          "print(qz_can.IsMsg(), qz_can.GetMsgCount())\n"
          "print(qz_can.GetMsg()[:3])\nm = qz_can.GetMsg(interface=True)\nprint(m[:3], m[3] > 0, m[4])\n"
          "print(qz_can.GetMsg(), qz_can.IsMsg(), qz_can.GetMsgCount())\n"
          "qz_can.SetMsgBufSize(10240)\n");
  ASSERT_TRUE(B.WaitForOut("ready\n"));
  DxBusPort sender(Bus, Baud, nullptr);
  sender.Attach();
  ICanRxObj_t f{};
  f.Marker = CanMarkerDefault;
  // Dlc is id & 3: 0x201 sends one byte, 0x20000202 two and 0x203 three. With room for two, 0x203
  // is refused because the oldest frames stay.
  for (uint32_t id : {0x201u, 0x20000202u, 0x203u}) {
    f.Id = id;
    f.Dlc = static_cast<uint8_t>(id & 3);
    f.Data[0] = 0xAB;
    f.Data[1] = 0xCD;
    ASSERT_EQ(sender.Send(f), 0);
  }
  Bus.WaitIdle();
  std::ofstream(flag) << "go";
  ASSERT_TRUE(B.WaitFinished());
  EXPECT_EQ(B.LastResult(), 0) << B.Err;
  // 513 is 0x201, and 536871426 is 0x20000202 with its extended-identifier bit kept. The
  // interface=True form adds two more fields, the last being 2 here. After both frames are taken,
  // GetMsg gives None and the counts are 0.
  EXPECT_EQ(B.Out, "ready\n1 2\n[0, 513, [171]]\n[0, 536871426, [171, 205]] True 2\nNone 0 0\n");
  std::filesystem::remove(flag);

  // Sent after the run ended: the next script finds nothing, and enabling the buffer again starts
  // empty, so frames from between runs are not kept.
  ASSERT_EQ(sender.Send(f), 0);
  Bus.WaitIdle();
  EXPECT_EQ(Ok("print(qz_can.GetMsg(), qz_can.IsMsg(), qz_can.GetMsgCount())\n"
               "qz_can.EnableMsgBuf()\nprint(qz_can.GetMsg())\nqz_can.DisableMsgBuf()\n"),
            "None 0 0\nNone\n");
}

// A script records its own SDO exchange into a trace and learns what was written; a file name
// that is no trace format or a second recording raises the module's error, and a stop without a
// recording gives (0, 0).
TEST_F(CanBench, RecordStartAndStopTraceTheScriptsTraffic) {
  // RecordStop gives (2, 0) for the request and its answer, and a second stop gives (0, 0). While
  // recording, both the .trc and the .txt name are refused as a second recording, so that check
  // comes before the name check; only after the stop is notes.txt refused by its name.
  const auto path =
      std::filesystem::temp_directory_path() / ("vexo_qz_record_" + std::to_string(getpid()) + ".trc");
  EXPECT_EQ(Ok("qz_can.RecordStart(r'" + path.string() +
               "')\n"
               "qz_can.SdoRd_ui8(5, 0x2000, 1)\n"
               "import time\ntime.sleep(0.5)  # the answer's receive thread reaches the recorder too\n"
               "for name in ('other.trc', 'notes.txt'):\n"
               "    try:\n"
               "        qz_can.RecordStart(name)\n"
               "    except qz_can.Error as e:\n"
               "        print(e)\n"
               "print(qz_can.RecordStop())\nprint(qz_can.RecordStop())\n"
               "try:\n    qz_can.RecordStart('notes.txt')\nexcept qz_can.Error as e:\n    print(e)\n"
               "try:\n    qz_can.RecordStart('x.log', -1)\nexcept ValueError as e:\n    print(e)\n"),
            "Can't record: a recording is already running\nCan't record: a recording is already running\n"
            "(2, 0)\n(0, 0)\n"
            "Can't record: notes.txt: not a trace file name (.log, .asc, .trc or .blf)\n"
            "RecordStart(): rotate_bytes must be 0 (one file) or positive\n");
  std::ifstream in(path);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find(";$FILEVERSION=2.1"), std::string::npos) << text;
  // 0x605 and 0x585 are the CANopen SDO request and answer identifiers for node 5 (0x600 + 5 and
  // 0x580 + 5).
  EXPECT_NE(text.find("0605 Tx"), std::string::npos) << text;
  EXPECT_NE(text.find("0585 Rx"), std::string::npos) << text;
  std::filesystem::remove(path);
}

// A test's own trace runs beside the script's recording; the bus statistics count what went both
// ways on the interface in use, and name only the interfaces there are.
TEST_F(CanBench, TestTraceAndBusStatsBesideTheRecording) {
  const auto dir = std::filesystem::temp_directory_path();
  const std::string trace = (dir / ("vexo_qz_test_trace_" + std::to_string(getpid()) + ".log")).string();
  const std::string rec = (dir / ("vexo_qz_rec_" + std::to_string(getpid()) + ".log")).string();
  // The test trace and the recording each count the same two frames. frames_per_s is 2.0 for those
  // two, and the parport query equals the active interface's stats here while usb reports closed.
  EXPECT_EQ(Ok("import time\n"
               "qz_can.TestTraceStart(r'" +
               trace + "')\nqz_can.RecordStart(r'" + rec +
               "')\n"
               "qz_can.SdoRd_ui8(5, 0x2000, 1)\n"
               "time.sleep(0.25)\n"
               "print(qz_can.TestTraceStop(), qz_can.RecordStop())\n"
               "s = qz_can.BusStats()\n"
               "print(sorted(s))\n"
               "print(s['frames_per_s'], s['open'], s['bitrate_kbit'], s['load_percent'] > 0)\n"
               "print(qz_can.BusStats(interface='parport') == s, qz_can.BusStats(interface='usb')['open'])\n"
               "try:\n    qz_can.BusStats(interface='can0')\nexcept ValueError as e:\n    print(e)\n"),
            "(2, 0) (2, 0)\n"
            "['bitrate_kbit', 'error_frames', 'frames_per_s', 'load_percent', 'lost', 'open', 'overruns']\n"
            "2.0 True 125 True\n"
            "True False\n"
            "BusStats(): unknown interface 'can0' (active, usb, parport, linux)\n");
  std::filesystem::remove(trace);
  std::filesystem::remove(rec);
}

// A script replays a trace and waits for it; a looping replay runs past a short wait until
// ReplayStop; bad arguments and files are refused before anything is sent.
TEST_F(CanBench, ReplayPlaysATraceOntoTheBus) {
  const auto path =
      std::filesystem::temp_directory_path() / ("vexo_qz_replay_" + std::to_string(getpid()) + ".log");
  // Three frames in candump-style log lines; the middle one is marked T, as sent rather than
  // received.
  std::ofstream(path) << "(1700000000.000000) can0 301#0102\n"
                         "(1700000000.002000) can0 302#03 T\n"
                         "(1700000000.004000) can0 303#\n";
  // Cleared so that the indices below count from the replay's first frame.
  Seen.clear();
  // The first replay at double speed reports the two frames it sent, as the T frame is skipped.
  // The looping one with include_tx is still running after a 300 wait, which gives None, and
  // ReplayStop reports at least the three frames of one pass.
  EXPECT_EQ(Ok("p = r'" + path.string() +
               "'\n"
               "qz_can.ReplayStart(p, speed=2)\nprint(qz_can.ReplayWait())\n"
               "qz_can.ReplayStart(p, loop=True, include_tx=True, channels={1: 'active'})\n"
               "print(qz_can.ReplayWait(300))\nprint(qz_can.ReplayStop() >= 3, qz_can.ReplayStop() >= 3)\n"
               "for args, kw in (((p,), {'speed': -1}), ((p,), {'channels': {1: 'can9'}}),\n"
               "                 ((p,), {'channels': [1]}), (('nofile.log',), {})):\n"
               "    try:\n"
               "        qz_can.ReplayStart(*args, **kw)\n"
               "    except (ValueError, TypeError, qz_can.Error) as e:\n"
               "        print(type(e).__name__, str(e).split(' (')[0])\n"),
            "2\nNone\nTrue True\n"
            "ValueError ReplayStart(): speed must be a finite number >= 0\n"
            "ValueError ReplayStart(): unknown interface 'can9'\n"
            "TypeError ReplayStart(): channels must be a dict {channel: interface}\n"
            "Error Can't replay: nofile.log: No such file or directory\n");
  const auto seen = SeenFrames();
  // At least five: two from the first replay and three from a pass of the loop.
  ASSERT_GE(seen.size(), 5u);
  EXPECT_EQ(uint32_t{seen[0].Id}, 0x301u);
  EXPECT_EQ(uint32_t{seen[1].Id}, 0x303u); // the frame marked as transmitted is skipped
  EXPECT_EQ(seen[1].Dlc, 0);
  std::filesystem::remove(path);
}

// The context's buffer as the receive path feeds it: frames pass it by until a run enables it; it
// keeps the oldest and counts the refused ones, also across buffers; disabling discards the frames.
TEST(ScriptMsgBuffer, KeepsFramesOnlyWhileEnabledAndCountsWhatItRefused) {
  // Frames before Enable pass by uncounted. With capacity 2, five frames keep the first two and
  // count three refused, and Take hands out the oldest.
  DScriptMsgBuffer buffer;
  DCanRxFrame r{};
  buffer.FrameReceived(r);
  EXPECT_EQ(buffer.Count(), 0);
  buffer.SetCapacity(2);
  buffer.Enable();
  for (uint8_t i = 0; i < 5; ++i) {
    r.Rec.Data[0] = i;
    buffer.FrameReceived(r);
  }
  EXPECT_EQ(buffer.Count(), 2);
  EXPECT_EQ(buffer.Dropped(), 3u);
  DCanRxFrame out{};
  ASSERT_TRUE(buffer.Take(out));
  EXPECT_EQ(out.Rec.Data[0], 0);
  buffer.Disable();
  EXPECT_FALSE(buffer.Take(out));
  // After the re-enable, two of the three frames fit and one is refused, so the refused count goes
  // from 3 to 4 rather than restarting.
  buffer.Enable(); // the size stays for later runs
  for (int i = 0; i < 3; ++i)
    buffer.FrameReceived(r);
  EXPECT_EQ(buffer.Count(), 2);
  EXPECT_EQ(buffer.Dropped(), 4u);
  // An interface's error frame is no bus frame: never kept, never counted as refused.
  buffer.Disable();
  buffer.Enable();
  r.Rec.Flags = CanFlagError;
  buffer.FrameReceived(r);
  EXPECT_EQ(buffer.Count(), 0);
  EXPECT_EQ(buffer.Dropped(), 4u);
}

TEST(ScriptMsgBuffer, CapacityBelowOneKeepsNothing) {
  // Zero and negative capacities refuse every push and report -1. A capacity of 1 << 62 is refused
  // at construction and reports -2.
  DxRing<ICanRxObj_t> none(0, DxRingOverflow::DropNewest), negative(-5, DxRingOverflow::DropNewest),
      two(2, DxRingOverflow::DropNewest);
  ICanRxObj_t r{};
  EXPECT_FALSE(none.Push(r));
  EXPECT_FALSE(negative.Push(r));
  EXPECT_EQ(none.Count(), 0u);
  EXPECT_EQ(none.Error(), -1);
  for (uint8_t i = 0; i < 5; ++i) {
    r.Data[0] = i;
    // Trace: push 0 and 1, take 0; push 2; push 3 finds both slots full and is dropped; take 1;
    // push 4. That leaves 2 and 4.
    two.Push(r);
    if (i % 2 == 1) {
      ICanRxObj_t out{};
      ASSERT_TRUE(two.Take(out)); // wraps around the two slots
    }
  }
  EXPECT_EQ(two.Count(), 2u);
  ICanRxObj_t out{};
  ASSERT_TRUE(two.Take(out));
  EXPECT_EQ(out.Data[0], 2); // 3 arrived while full and was dropped
  ASSERT_TRUE(two.Take(out));
  EXPECT_EQ(out.Data[0], 4);
  // -1 here follows the dropped push of 3, as on the empty ring.
  EXPECT_EQ(two.Error(), -1);
  DxRing<ICanRxObj_t> huge(int64_t(1) << 62, DxRingOverflow::DropNewest);
  EXPECT_FALSE(huge.IsValid());
  EXPECT_EQ(huge.Error(), -2);
}

} // namespace

namespace {

// NMT and EMCY through the monitor's network model. The node sends no heartbeat: its state is
// known from boot-up messages only, so a wait for any other state runs out.
TEST_F(CanBench, NmtCommandsStatesWaitsAndEmcy) {
  // The EMCY is sent before the script runs and waits in the monitor. GetEmcy returns it once as
  // code, register and data, 33040 being 0x8110 and 17 being 0x11, and returns None on the second
  // call.
  ASSERT_TRUE(Node.TriggerEmcy({0x8110, 0x11, {1, 2, 3, 4, 5}}));
  Bus.WaitIdle();
  const std::string out = Ok(R"PY(
def attempt(f, *args):
    try:
        print(f(*args))
    except qz_can.Error as e:
        print('Error', e.code, e)
    except (ValueError, OverflowError) as e:
        print(type(e).__name__)
attempt(qz_can.NmtState, 5)           # booted before anybody listened
attempt(qz_can.NmtSend, 5, 129)
attempt(qz_can.NmtWait, 5, 0, 2000)
attempt(qz_can.NmtState, 5)
attempt(qz_can.NmtWait, 5, 127, 30)
attempt(qz_can.GetEmcy, 5)
attempt(qz_can.GetEmcy, 5)
attempt(qz_can.NmtSend, 5, 3)
attempt(qz_can.NmtSend, 128, 1)
attempt(qz_can.NmtWait, 5, 3, 10)
attempt(qz_can.NmtState, 0)
)PY");
  // NmtState is -1 until a boot-up is seen. After the reset command (129) the node's boot-up lets
  // the wait for state 0 succeed, while the wait for 127 runs out with -740. Command 3, node 128,
  // waiting for state 3 and node 0 are refused before sending.
  EXPECT_EQ(out, "-1\n"
                 "None\n"
                 "0\n"
                 "0\n"
                 "Error -740 Wait for NMT state failed - ERROR -740: [CANopen] the node did not report the "
                 "state in time\n"
                 "(33040, 17, b'\\x01\\x02\\x03\\x04\\x05')\n"
                 "None\n"
                 "ValueError\n"
                 "OverflowError\n"
                 "ValueError\n"
                 "OverflowError\n");
  int commands = 0;
  for (const auto &f : SeenFrames())
    if (f.Id == 0) { // the reset command, the only one sent
      ++commands;
      EXPECT_EQ(2, f.Dlc);
      EXPECT_EQ(129, f.Data[0]);
      EXPECT_EQ(5, f.Data[1]);
    }
  // Only the reset reached the bus, with bytes 129 and 5, so the refused NMT calls sent nothing.
  EXPECT_EQ(1, commands);
}

} // namespace
