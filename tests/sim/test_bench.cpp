// The bench loader: the shipped example builds and can be talked to through the whole CAN-USB
// path; faulty bench files are refused with their line and build nothing.

#include "can/Can_eds.h"
#include "comm/Dmo_interf_can_usb.h"
#include "sim/Sim_bench.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <thread>

// The shipped example must equal DefaultBenchText character for character, so LoadDefault and the
// file cannot drift apart; if the file cannot be opened, the stream stays empty and the comparison
// fails instead of the test crashing.
TEST(Bench, ShippedExampleIsTheDefaultAndWorksEndToEnd) {
  std::ifstream in(VEXO_SOURCE_DIR "/examples/bench.ini");
  std::stringstream ss;
  ss << in.rdbuf();
  EXPECT_EQ(ss.str(), DxSimBench::DefaultBenchText());

  DxSimBench bench;
  ASSERT_EQ(0, bench.LoadFile(VEXO_SOURCE_DIR "/examples/bench.ini")) << bench.Error();
  ASSERT_EQ(1u, bench.Adapters().size());
  // The first adapter's serial follows the QZ pattern numbered from 1; ValuesOfEveryType shows the
  // second defaulting to QZ000002 when Serials names only the first.
  EXPECT_EQ("QZ000001", bench.Adapters()[0]->SerialNumber());
  ASSERT_EQ(3u, bench.Nodes().size());
  ASSERT_NE(nullptr, bench.Node(1));
  std::vector<uint8_t> v;
  ASSERT_TRUE(bench.Node(1)->GetValue(0x1008, 0, v));
  EXPECT_GT(v.size(), 4u); // needs a segmented upload

  DAppPar par("/nonexistent/vexo-test.ini", false);
  par.SimEnabled = 1;
  {
    // The inner scope destroys the manager while the bench is still alive;
    // ManagerMayOutliveTheBench covers the opposite order.
    TDmoInterfCanUsb usb(par, D2xxDriverFor(par, bench.Driver()));
    usb.Init();
    ASSERT_EQ(1, usb.Count());
    // An SDO upload request to node 2 (identifier 0x600+2) for entry 0x1000.0, index little-endian
    // in Data[1..2]; node 2 sits on the segment of the CAN-USB adapter.
    ICanRxObj_t req{}, ans{};
    req.Id = 0x602;
    req.Dlc = 8;
    req.Data[0] = 0x40;
    req.Data[1] = 0x00;
    req.Data[2] = 0x10;
    // The answer record is given the server-to-client identifier 0x580+2 before the call.
    ans.Id = 0x582;
    ASSERT_EQ(0, usb.CanTxRx(0, &req, 0, -1, &ans));
    // 0x43 is an expedited answer carrying 4 bytes, and Data[4] is the lowest byte of the device
    // type; bench_both later reads the same 0x91 through the parallel-port card.
    EXPECT_EQ(0x43, ans.Data[0]);
    EXPECT_EQ(0x91, ans.Data[4]);
  }
}

// Destroying the bench first takes the simulated adapter away under a live manager; the read must
// then fail with a nonzero code.
TEST(Bench, ManagerMayOutliveTheBench) {
  DAppPar par("/nonexistent/vexo-test.ini", false);
  auto bench = std::make_unique<DxSimBench>();
  ASSERT_EQ(0, bench->LoadDefault());
  TDmoInterfCanUsb usb(par, bench->Driver());
  usb.Init();
  EXPECT_EQ(1, usb.Count());
  bench.reset();
  int32_t v;
  // A short reply timeout keeps the failing read from holding up the test.
  usb.Connection(0)->ReplyTimeout = 10;
  EXPECT_NE(0, usb.SdoRead(0, 0x0023, -1, v, 0)); // adapter gone with the bench: a code, no crash
  usb.Shutdown();
}

// Each row pairs a bench text with its exact error, prefixed "bench:<line>". Problems found only
// after a section is read, such as Epp=1 at Base=0x3BC or a node without NodeId, carry the line of
// the section header, bench:1.
TEST(Bench, FaultyFilesAreRefusedWithTheirLine) {
  struct Row {
    const char *Text;
    const char *Error;
  } rows[] = {
      {"[Bench]\nAdapters=40\n", "bench:2: Adapters must be 0..32"},
      {"[Bench]\nColour=red\n", "bench:2: unknown key \"Colour\" in [Bench]"},
      {"[Stuff]\n", "bench:1: unknown section [Stuff] (expected [Bench], [Node <name>], [Serial], "
                    "[ParallelPort] or [Slcan])"},
      {"[Slcan]\nVersion=12\n", "bench:2: Version must be 4 characters"},
      {"[Slcan]\nBaud=9600\n", "bench:2: unknown key \"Baud\" in [Slcan] (Link Version SerialNumber Bus)"},
      {"[Slcan]\n[Slcan]\n", "bench:2: second [Slcan] section"},
      {"[ParallelPort]\nBase=0x3F8\n", "bench:2: Base must be 0x3BC, 0x378 or 0x278"},
      {"[ParallelPort]\nIrq=0\n", "bench:2: Irq must be 1..15"},
      {"[ParallelPort]\nEpp=yes\n", "bench:2: Epp must be 0 or 1"},
      {"[ParallelPort]\nCardId=0x150\n", "bench:2: CardId must be a byte (0: no adapter)"},
      {"[ParallelPort]\nDma=3\n",
       "bench:2: unknown key \"Dma\" in [ParallelPort] (Base Irq Ecr Epp Ps2 CardId Bus)"},
      {"[ParallelPort]\nBus=5\n", "bench:2: Bus must be 1..4"},
      {"[Node A]\nNodeId=1\nBus=0\n", "bench:3: Bus must be 1..4"},
      {"[ParallelPort]\n[ParallelPort]\n", "bench:2: second [ParallelPort] section"},
      {"[ParallelPort]\nBase=0x3BC\nEpp=1\n", "bench:1: Epp=1 is not possible at Base=0x3BC (its addresses "
                                              "0x3BF and 0x3C0 belong to other devices)"},
      {"[Node A]\nNodeId=1\nBitRate=123\n",
       "bench:3: BitRate must be one of 1000 800 500 250 125 100 50 20 10 (kBit/s)"},
      {"[Node A]\nNodeId=1\n0x2000.0=u8,rw,256\n", "bench:3: value out of range for its type"},
      {"[Node A]\nNodeId=1\n0x2000.0=i8,rw,-129\n", "bench:3: value out of range for its type"},
      {"[Node A]\nNodeId=1\n0x2000.0=u9,rw,1\n",
       "bench:3: unknown type \"u9\" (u8 u16 u32 i8 i16 i32 f32 str dom)"},
      {"[Node A]\nNodeId=1\n0x2000.0=u8,rx,1\n", "bench:3: unknown access \"rx\" (ro wo rw const)"},
      {"[Node A]\nNodeId=1\n0x2000=u8,rw,1\n",
       "bench:3: unknown key \"0x2000\" (dictionary entries are index.subindex, e.g. 0x1000.0)"},
      {"[Node A]\nNodeId=1\nCyclic=0x181,10,01 02 03 04 05 06 07 08 09\n",
       "bench:3: Cyclic must be: identifier, period ms, up to 8 hex bytes"},
      {"[Node A]\nNodeId=1\n[Node B]\nNodeId=1\n", "bench:3: NodeId 1 used twice on bus 1"},
      {"[Node A]\nNodeId=1\nBus=2\n[Node B]\nBus=2\nNodeId=1\n", "bench:4: NodeId 1 used twice on bus 2"},
      {"[Node A]\nBitRate=125\n", "bench:1: node without NodeId"},
      {"NodeId=1\n", "bench:1: key outside a section"},
      {"[Node A]\nNodeId=1\nHeartbeat=70000\n", "bench:3: Heartbeat must be 0..65535 ms (0: none)"},
      {"[Node A]\nNodeId=1\nHeartbeat=100\n0x1017.0=u16,rw,5\n",
       "bench:1: Heartbeat and the entry 0x1017.0 both given"},
      {"[Node A]\nNodeId=1\n0x1017.0=u32,rw,5\n", "bench:1: the entry 0x1017.0 (heartbeat time) must be u16"},
      {"[Node A]\nNodeId=1\nStartOperational=2\n", "bench:3: StartOperational must be 0 or 1"},
      {"[Node A]\nNodeId=1\nEmcy=10,0x10000,1\n",
       "bench:3: Emcy must be: ms after power-on, error code, error register[, up to 5 hex bytes]"},
      {"[Node A]\nNodeId=1\nEmcy=10,0x1000,1,01 02 03 04 05 06\n",
       "bench:3: Emcy must be: ms after power-on, error code, error register[, up to 5 hex bytes]"},
      {"[Node A]\nNodeId=1\nEmcyTrigger=0x2010\n", "bench:3: EmcyTrigger must be an entry such as 0x2010.0"},
  };
  // After a refused load, no node, adapter, parallel port or Slcan may be left behind.
  for (const auto &row : rows) {
    SCOPED_TRACE(row.Text);
    DxSimBench bench;
    EXPECT_EQ(-1, bench.LoadText(row.Text));
    EXPECT_EQ(row.Error, bench.Error());
    EXPECT_TRUE(bench.Nodes().empty());
    EXPECT_TRUE(bench.Adapters().empty());
    EXPECT_EQ(nullptr, bench.ParallelPort());
    EXPECT_EQ(nullptr, bench.Slcan());
  }
  {
    // The node section before [Slcan] is valid, yet a failed link still leaves no node. Only the
    // start of the message is checked, because the rest depends on the system.
    DxSimBench noPty;
    EXPECT_EQ(-1, noPty.LoadText("[Node A]\nNodeId=1\n[Slcan]\nLink=/nonexistent-dir/slcan\n"));
    EXPECT_EQ(0u, noPty.Error().find("bench: [Slcan]: cannot link /nonexistent-dir/slcan to "));
    EXPECT_TRUE(noPty.Nodes().empty());
  }
  DxSimBench bench;
  // A missing file is reported with its path, and LoadFile returns -1 as LoadText does.
  EXPECT_EQ(-1, bench.LoadFile("/nonexistent/bench.ini"));
  EXPECT_NE(std::string::npos, bench.Error().find("/nonexistent/bench.ini: cannot open"));
}

// Values are stored little-endian: i16 -2 gives FE FF and f32 1.5 gives 00 00 C0 3F. A str value
// keeps its inner comma but loses the spaces at both ends, so " a, b " becomes "a, b". A dom value
// is hex bytes.
TEST(Bench, ValuesOfEveryType) {
  DxSimBench bench;
  ASSERT_EQ(0, bench.LoadText("[Bench]\nAdapters=3\nSerials=A1\n[Node X]\nNodeId=9\nBitRate=1000\n"
                              "0x2000.1=i16,rw,-2\n0x2000.2=f32,rw,1.5\n0x2000.3=str,rw, a, b \n"
                              "0x2000.4=dom,rw,0a ff\nCyclic=0x18000001,0,01\n"))
      << bench.Error();
  auto adapters = bench.Adapters();
  ASSERT_EQ(3u, adapters.size());
  EXPECT_EQ("A1", adapters[0]->SerialNumber());
  // Serials=A1 names only the first of three adapters; the others keep their positional default.
  EXPECT_EQ("QZ000002", adapters[1]->SerialNumber());
  DxSimCanNode *n = bench.Node(9);
  ASSERT_NE(nullptr, n);
  // BitRate=1000 maps to baud code 0.
  EXPECT_EQ(0, n->Port().GetBaudCode());
  std::vector<uint8_t> v;
  n->GetValue(0x2000, 1, v);
  EXPECT_EQ((std::vector<uint8_t>{0xFE, 0xFF}), v);
  n->GetValue(0x2000, 2, v);
  EXPECT_EQ((std::vector<uint8_t>{0, 0, 0xC0, 0x3F}), v);
  n->GetValue(0x2000, 3, v);
  EXPECT_EQ("a, b", std::string(v.begin(), v.end()));
  n->GetValue(0x2000, 4, v);
  EXPECT_EQ((std::vector<uint8_t>{0x0A, 0xFF}), v);
}

// The 82527 asks a node for its 0x1000 by SDO at the bench's 125 kBit/s and gets the answer's
// fourth data byte (0 when no node answered).
uint8_t AskDeviceType(DxSimBench &bench, uint8_t node) {
  // The bench must have a [ParallelPort] section, or this dereferences null.
  DxSim82527 &chip = *bench.ParallelPort()->Controller();
  // For node 3, 0x603<<5 is 0xC060, whose low byte 0x60 equals idLow. This holds for node numbers
  // 1..7, whose bits stay in the low byte.
  const uint8_t idLow = static_cast<uint8_t>((node & 0x07) << 5); // 0x600+n and 0x580+n, shifted by 5
  // Written in order as (register, value) pairs; the order of the pairs is part of the setup.
  const uint8_t steps[][2] = {
      {0x00, 0x41},
      {0x02, 0x41},
      {0x3F, 0x43},
      {0x4F, 0xAB},
      {0x06, 0xFF},
      {0x07, 0xE0},
      {0x0C, 0xFF},
      {0x0D, 0xFF},
      {0x0E, 0xFF},
      {0x0F, 0xF8},
      {0x00, 0x00},
      // object 0 transmits 0x60n with an upload request of 0x1000.0, object 14 receives 0x58n
      {0x12, 0xC0},
      {0x13, idLow},
      {0x16, 0x88},
      {0x17, 0x40},
      {0x18, 0x00},
      {0x19, 0x10},
      {0x10, 0xBF},
      {0xF2, 0xB0},
      {0xF3, idLow},
      {0xF6, 0x80},
      {0xF0, 0xBF},
      {0xF1, 0xFD}, // NewDat cleared: an earlier answer does not count
      {0x11, 0xEF},
  };
  for (const auto &s : steps)
    chip.Write(s[0], s[1]);
  // The answer comes from the node's own thread: wait for it within a bound.
  for (int round = 0; round < 50 && (chip.Read(0xF1) & 0x03) != 0x02; ++round) {
    // Every bus is drained because the node may sit on any segment. With 50 rounds of a 2 ms
    // sleep, a missing answer gives up after about 100 ms of sleeping.
    for (int b = 1; b <= DxSimBench::MaxBuses; ++b)
      bench.Bus(b).WaitIdle();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  if ((chip.Read(0xF1) & 0x03) != 0x02) return 0; // no NewDat
  // An expedited four-byte answer is required before its data byte counts.
  EXPECT_EQ(0x43, chip.Read(0xF7));
  return chip.Read(0xFB);
}

TEST(Bench, ParallelPortSectionPutsTheAdapterOnItsBusSegment) {
  DxSimBench bench;
  ASSERT_EQ(0, bench.LoadDefault()) << bench.Error();
  DxSimParallelPort *port = bench.ParallelPort();
  ASSERT_NE(nullptr, port);
  // The default bench puts the port at 0x378 with ECR, EPP and PS/2 all enabled.
  EXPECT_EQ(0x378u, port->Config().Base);
  EXPECT_TRUE(port->Config().Ecr && port->Config().Epp && port->Config().Ps2);
  Tervo32PortBackend be = bench.PortBackend();
  // A claim at another base is refused with -39; only the configured port can be claimed.
  EXPECT_EQ(-39, be.claim(be.self, 0x278, 0, 5));
  EXPECT_EQ(0, be.claim(be.self, 0x378, 0x778, 7));
  // The default bench's card is on segment 2 with the sensor (node 3); the I/O module (node 2) is
  // on segment 1 with the CAN-USB adapter, out of the card's reach.
  EXPECT_EQ(0x94, AskDeviceType(bench, 3));
  // Node 2 is on the other segment, so no answer arrives and the helper returns 0.
  EXPECT_EQ(0x00, AskDeviceType(bench, 2));

  // In bench_both.ini, node 2 shares the card's bus and answers with the same 0x91 as over USB.
  DxSimBench both; // both interfaces on one bus
  ASSERT_EQ(0, both.LoadFile(VEXO_SOURCE_DIR "/examples/bench_both.ini")) << both.Error();
  EXPECT_EQ(0x91, AskDeviceType(both, 2));

  DxSimBench empty;
  // With no adapters and no [ParallelPort], the backend still exists but refuses every claim with
  // -39.
  ASSERT_EQ(0, empty.LoadText("[Bench]\nAdapters=0\n"));
  EXPECT_EQ(nullptr, empty.ParallelPort());
  Tervo32PortBackend none = empty.PortBackend();
  EXPECT_EQ(-39, none.claim(none.self, 0x378, 0, 7));
}

TEST(Bench, NmtKeysSetUpTheNode) {
  DxSimBench bench;
  ASSERT_EQ(0, bench.LoadText("[Node A]\nNodeId=4\nHeartbeat=250\nStartOperational=0\nEmcyTrigger=0x2010.1\n"
                              "Emcy=100,0x5000,0x80\n"))
      << bench.Error();
  DxSimCanNode *node = bench.Node(4);
  ASSERT_NE(nullptr, node);
  // StartOperational=0 leaves the node pre-operational after loading.
  EXPECT_EQ(DxNmtState::PreOperational, node->NmtState());
  std::vector<uint8_t> v;
  ASSERT_TRUE(node->GetValue(0x1017, 0, v));
  // Heartbeat=250 is stored in 0x1017.0 as a little-endian u16, {250, 0}.
  EXPECT_EQ((std::vector<uint8_t>{250, 0}), v);
  ASSERT_TRUE(node->GetValue(0x2010, 1, v)); // the trigger entry is created
  EXPECT_EQ(4u, v.size());
}

// The shipped EDS describes the bench's drive: every entry it names exists on the node with its
// default value, and all 19 entries of the node are there.
TEST(Bench, ShippedEdsDescribesTheDrive) {
  DCanEds eds;
  ASSERT_EQ(0, eds.LoadFile(VEXO_SOURCE_DIR "/examples/bench_drive.eds"));
  // Each EDS error becomes its own failure without stopping the test, so all of them are listed.
  for (const auto &e : eds.Errors())
    ADD_FAILURE() << e.Text();
  DxSimBench bench;
  ASSERT_EQ(0, bench.LoadDefault());
  DxSimCanNode *drive = bench.Node(1);
  ASSERT_NE(nullptr, drive);
  size_t described = 0;
  for (const auto &[index, object] : eds.Objects())
    for (const DEdsEntry &e : object.Entries) {
      SCOPED_TRACE(testing::Message() << std::hex << index << "sub" << int(e.SubIndex));
      std::vector<uint8_t> value;
      // An entry named by the EDS but missing on the node stops the test; the trace shows which
      // index and subindex.
      ASSERT_TRUE(drive->GetValue(index, e.SubIndex, value));
      // Numeric entries are compared as bytes: their size comes from the data type, and the EDS
      // default is encoded the same way; an empty string from EdsEncodeValue means the encoding
      // succeeded. Strings and domains are compared as text.
      if (EdsIsNumeric(e.DataType)) {
        EXPECT_EQ(size_t(EdsDataTypeSize(e.DataType)), value.size());
        std::vector<uint8_t> def;
        EXPECT_EQ("", EdsEncodeValue(e, e.DefaultValue, 1, def));
        EXPECT_EQ(def, value);
      } else {
        EXPECT_EQ(e.DefaultValue, std::string(value.begin(), value.end()));
      }
      // Counting the entries ensures the EDS names all 19 of the node's entries, not only a subset
      // of them.
      ++described;
    }
  // 0x1000 0x1001 0x1008 0x1009 0x100A 0x1017, 0x1018.0-4, 0x2000.0-3, 0x2001 0x2002 0x2003 0x2010
  EXPECT_EQ(19u, described);
}
