// qz_can.Dbc: a database for scripts, decoding and encoding with the monitor's decoder.

#include "script/support/Script_fixture.h"

#include "base/support/Temp_dir.h"
#include "can/Can_monitor.h"
#include "can/support/Bus_can_interface.h"
#include "sim/Sim_virtual_bus.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

const std::string Fixture = std::string(VEXO_SOURCE_DIR) + "/tests/can/dbc/signals.dbc";

struct DbcScript : ::testing::Test {
  // SharedBench hands the same bench to every test, so each run starts with Clear() to drop the
  // previous test's output and error text.
  ScriptBench &B = SharedBench();
  // Every script gets a fresh import and a db on the fixture file, so a body can use db at once.
  // The exit code is checked against expected and the error stream is printed on a mismatch; only
  // the standard output is returned.
  std::string Run(const std::string &body, int expected = 0) {
    B.Clear();
    EXPECT_EQ(B.Run("import qz_can\ndb = qz_can.Dbc(" + Quoted(Fixture) + ")\n" + body), expected) << B.Err;
    return B.Out;
  }
  // The path goes in as a raw single-quoted Python literal, so backslashes in it reach qz_can.Dbc
  // unchanged.
  static std::string Quoted(const std::string &text) { return "r'" + text + "'"; }
};

// The extended identifier is looked up with bit 29 set: 0x18FF0001 alone raises KeyError, just
// like the unknown 0x124. An empty data list is enough to reach that lookup.
TEST_F(DbcScript, DecodesFramesByIdentifier) {
  const std::string out = Run(R"(
def show(values):
    print(", ".join("%s=%r" % kv for kv in sorted(values.items())))
show(db.Decode(0x123, [0xff] * 8))
show(db.Decode(0x500, bytes.fromhex("0155aa00112233ff")))
show(db.Decode(0x18FF0001 | 1 << 29, b"\x01\x02\x03\x04\x05\x06\x07\x08"))
for bad in (0x18FF0001, 0x124):
    try:
        db.Decode(bad, [])
    except KeyError as e:
        print("KeyError", hex(e.args[0]))
)");
  EXPECT_EQ(out,
            "Counter=255.0, Current=-0.01, Fault=1.0, Mode=7.0, Ready=1.0, Speed=-100.5, Temperature=6513.5\n"
            "Page=1.0, Serial=285256277.0, Uptime=8755.0\n"
            "Energy=5.784376957523072e+17\n"
            "KeyError 0x18ff0001\nKeyError 0x124\n");
}

// Signals left out of Encode come back from Decode as 0.0. In Diagnosis, bytes 1 and 2 carry 210 +
// 4·256 = 1234 for the Voltage of 12.34, after the Page multiplexer byte 0. Failures are reported
// by type and text: a raw value out of range, a signal sent under another multiplexer value, an
// unknown signal and an unknown message.
TEST_F(DbcScript, EncodesWhatDecodeReadsBack) {
  const std::string out = Run(R"(
ident, data = db.Encode("DriveStatus", {"Speed": -12.5, "Mode": 2, "Temperature": 21.5, "Fault": 1})
print(hex(ident), data)
print(sorted(db.Decode(ident, data).items()))
ident, data = db.Encode("Diagnosis", {"Voltage": 12.34, "Page": 0})
print(hex(ident), data)
for name, values in (("DriveStatus", {"Counter": 256}), ("Diagnosis", {"Page": 1, "Voltage": 1}),
                     ("DriveStatus", {"Nope": 1}), ("Nope", {})):
    try:
        db.Encode(name, values)
    except (KeyError, ValueError) as e:
        print(type(e).__name__, e)
print(sorted(db.Messages().items())[0])
)");
  EXPECT_EQ(out, "0x123 [244, 10, 0, 0, 2, 103, 0, 128]\n"
                 "[('Counter', 0.0), ('Current', 0.0), ('Fault', 1.0), ('Mode', 2.0), ('Ready', 0.0), "
                 "('Speed', -12.5), ('Temperature', 21.5)]\n"
                 "0x500 [0, 210, 4, 0, 0, 0, 0, 0]\n"
                 "ValueError Encode(): DriveStatus.Counter: the raw value 256 does not fit 8 bits\n"
                 "ValueError Encode(): Diagnosis.Voltage is sent only with the multiplexer at 0\n"
                 "KeyError 'DriveStatus has no signal Nope'\n"
                 "KeyError 'Nope'\n"
                 "('Diagnosis', 1280)\n");
}

// A CAN FD message longer than 8 bytes: scripts decode and encode it whole; the import into the
// monitor's 8-byte objects names what it shortened and what it left out.
TEST_F(DbcScript, LongMessagesWholeInScriptsReportedOnImport) {
  // The DBC text is written on the spot into a temporary directory, so the 16-byte message needs
  // no fixture file.
  vexo_test::TempDir dir;
  const std::string fd = dir.File("fd.dbc");
  vexo_test::WriteText(fd, "BO_ 300 Long: 16 X\n"
                           " SG_ Near : 0|8@1+ (1,0) [0|0] \"\" X\n"
                           " SG_ Far : 96|16@1- (0.5,0) [0|0] \"km\" X\n"
                           " SG_ Across : 63|16@0+ (1,0) [0|0] \"\" X\n");
  const std::string out = Run("fd = qz_can.Dbc(" + Quoted(fd) + R"()
ident, data = fd.Encode("Long", {"Near": 1, "Far": -100.5, "Across": 0x1234})
print(len(data), data[7:9], data[12:14])
print(sorted(fd.Decode(ident, data).items()))
print(sorted(fd.Decode(ident, data[:8]).items()))
)");
  // Across is big-endian from bit 63, so 0x1234 sits in bytes 7 and 8 as 18 and 52. Far has a
  // factor of 0.5, so -100.5 is the raw value -201, which is 0xFF37 in 16 bits and lies
  // little-endian at byte 12 as 55, 255. With only 8 bytes given, Decode returns just Near,
  // because the other two signals reach past byte 7.
  EXPECT_EQ(out, "16 [18, 52] [55, 255]\n"
                 "[('Across', 4660.0), ('Far', -100.5), ('Near', 1.0)]\n"
                 "[('Near', 1.0)]\n");

  DxVirtualBus bus;
  DAppPar par{(std::filesystem::temp_directory_path() / "vexo_qz_can_dbc_fd_unused.ini").string(), false};
  DCanMonitor monitor(par, nullptr, std::make_unique<TestBusCanInterface>(bus, 4));
  // ImportDbc reaches the monitor only through the bench's context. The pointer is cleared again
  // before the local monitor goes out of scope, so the shared bench never holds it once it is
  // gone.
  B.Context.CanMonitor = &monitor;
  B.Clear();
  EXPECT_EQ(B.Run("import qz_can\ns = qz_can.ImportDbc(" + Quoted(fd) +
                  ")\nprint(s['signals'])\nprint('\\n'.join(s['notes']))\n"),
            0)
      << B.Err;
  B.Context.CanMonitor = nullptr;
  // Only Near fits the monitor's 8-byte object, so one signal is counted and the object's Dlen is
  // cut to 8.
  EXPECT_EQ(B.Out, "1\n"
                   "message Long: 16 bytes; the monitor shows its first 8\n"
                   "signal Long.Far: lies beyond the 8th byte; left out\n"
                   "signal Long.Across: lies beyond the 8th byte; left out\n");
  ASSERT_EQ(monitor.ObjectCount(), 1);
  EXPECT_EQ(monitor.Objects()[0].Dlen, 8);
}

TEST_F(DbcScript, SyntaxErrorsRaiseWithLineAndColumn) {
  vexo_test::TempDir dir;
  const std::string bad = dir.File("bad.dbc");
  vexo_test::WriteText(bad, "VERSION \"\"\nBO_ 100 A: 8 X\n SG_ S : 0|8@1+ (1,0) [0|255 \"\" X\n");
  B.Clear();
  EXPECT_EQ(
      B.Run("import qz_can\n"
            "for path in (" +
            Quoted(bad) + ", " + Quoted(dir.File("missing.dbc")) +
            "):\n"
            "    try:\n"
            "        qz_can.Dbc(path)\n"
            "    except qz_can.Error as e:\n"
            "        print(e.line, e.column, e.code, str(e).split(': ', 1)[-1] if e.line else 'missing')\n"),
      0)
      << B.Err;
  EXPECT_EQ(B.Out, "3 30 -1 expected \"]\", found a string\n0 0 -1 missing\n");
}

// ImportDbc puts the messages into the monitor's list, as the File menu does.
TEST(DbcImportScript, ImportsIntoTheMonitor) {
  ScriptBench &b = SharedBench();
  DxVirtualBus bus;
  DAppPar par{(std::filesystem::temp_directory_path() / "vexo_qz_can_dbc_unused.ini").string(), false};
  DCanMonitor monitor(par, nullptr, std::make_unique<TestBusCanInterface>(bus, 4));
  b.Context.CanMonitor = &monitor;
  vexo_test::TempDir dir;
  const std::string bad = dir.File("bad.dbc");
  vexo_test::WriteText(bad, "BO_ 100 A: 8 X\n SG_ S : 0|8@1+ (1,0) [0|255 \"\" X\n");
  b.Clear();
  EXPECT_EQ(b.Run("import qz_can\n"
                  "s = qz_can.ImportDbc(r'" +
                  Fixture +
                  "', messages=['Diagnosis', 'Heartbeat'])\n"
                  "print(s['messages'], s['signals'], s['comments'], s['attributes'], s['other'])\n"
                  "print(qz_can.ImportDbc(r'" +
                  Fixture +
                  "', replace=True)['messages'])\n"
                  "for kwargs in ({}, {'partial': True}):\n"
                  "    try:\n"
                  "        print(qz_can.ImportDbc(r'" +
                  bad +
                  "', **kwargs)['syntax_errors'])\n"
                  "    except qz_can.Error as e:\n"
                  "        print('Error', str(e).split(', ', 1)[1])\n"
                  "try:\n"
                  "    qz_can.ImportDbc(r'" +
                  Fixture +
                  "', messages=['Nope'])\n"
                  "except KeyError as e:\n"
                  "    print(e)\n"),
            0)
      << b.Err;
  b.Context.CanMonitor = nullptr;
  EXPECT_EQ(b.Out, "2 6 3 3 3\n6\nError line 2, column 30: expected \"]\", found a string\n1\n"
                   "'the DBC file has no message Nope'\n");
  // Object 0 is the first of the six and object 6 is A, appended last by the partial import.
  ASSERT_EQ(monitor.ObjectCount(), 7); // six in place of the first two, then the partly read one
  EXPECT_EQ(monitor.Objects()[0].Name, "DriveStatus");
  EXPECT_EQ(monitor.Objects()[6].Name, "A");
}

} // namespace
