// The RX logs' rows as the engine feeds them: in-place updates, Record all with the line limit and
// the row numbers that follow it, filters, time origin, counters, the saved text, and what a view
// hears per batch.
#include "can/Can_rx_log.h"
#include "trace/Trace_codec.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

// What a view heard, one line per call.
class ListenerLog : public DCanLogListener {
public:
  std::vector<std::string> Calls;
  void BeginAppend(int first, int last) override { Calls.push_back(Say("append", first, last)); }
  void EndAppend() override {}
  void BeginRemoveFront(int count) override { Calls.push_back(Say("remove", count, count)); }
  void EndRemoveFront() override {}
  void BeginReset() override { Calls.push_back("reset"); }
  void EndReset() override {}
  void RowsChanged(int first, int last) override { Calls.push_back(Say("changed", first, last)); }
  void ScrollToLast() override { Calls.push_back("scroll"); }

private:
  static std::string Say(const char *what, int a, int b) {
    return std::string(what) + " " + std::to_string(a) + "-" + std::to_string(b);
  }
};

DCanObj Object(const char *name, uint32_t id) {
  DCanObj o;
  o.Name = name;
  o.CobId = id;
  return o;
}

DCanVar Uint8Var(const char *name, int byte) {
  DCanVar v;
  v.Name = name;
  v.Type = CanTypeUint8;
  v.MapMsb = v.MapLsb = byte;
  v.Format = FormatInteger;
  return v;
}

// Applies a frame to an object as the engine's timer does.
void Receive(DCanObj &obj, uint32_t timeStamp, std::initializer_list<uint8_t> data) {
  obj.LastFrame = {};
  obj.LastFrame.Id = obj.CobId;
  obj.LastFrame.TimeStamp = timeStamp;
  obj.LastFrame.Dlc = static_cast<uint8_t>(data.size());
  std::copy(data.begin(), data.end(), obj.LastFrame.Data);
  obj.RxValid = true;
  obj.RxCount++;
}

struct RxLogFixture : ::testing::Test {
  DCanObjList List;
  DCanRxLogRows ObjLog{DCanLogKind::Objects};
  DCanRxLogRows VarLog{DCanLogKind::Variables};
  ListenerLog Heard;

  void SetUp() override {
    for (auto *log : {&ObjLog, &VarLog}) {
      log->SetObjectList(&List);
      log->SetVisible(true);
    }
  }
  void Tick(int obj, uint32_t time, std::initializer_list<uint8_t> data) {
    Receive(List[static_cast<size_t>(obj)], time, data);
    ObjLog.LogObject(List[static_cast<size_t>(obj)]);
    VarLog.LogObject(List[static_cast<size_t>(obj)]);
    ObjLog.EndBatch();
    VarLog.EndBatch();
  }
  std::string Captions(const DCanRxLogRows &log, int cell = -1) const {
    std::string s;
    for (int r = 0; r < log.RowCount(); ++r)
      s += (r ? "|" : "") + (cell < 0 ? log.Row(r).Caption : log.Row(r).Cells[static_cast<size_t>(cell)]);
    return s;
  }
};

TEST_F(RxLogFixture, UpdateModeKeepsOneRowPerObjectAndShowsRenamesAtTheNextFrame) {
  List = {Object("Motor", 0x181), Object("IO", 0x182)};
  ObjLog.SetListener(&Heard);
  Tick(0, 1234, {1, 2});
  Tick(1, 2000, {});
  Tick(0, 3000, {0xAB});
  EXPECT_EQ(Captions(ObjLog), "Motor|IO");
  const DCanLogRow &motor = ObjLog.Row(0);
  EXPECT_EQ(motor.Cells[0], "385 (181h)");
  EXPECT_EQ(motor.Cells[1], "30,000");
  EXPECT_EQ(motor.Cells[2], "2");
  EXPECT_EQ(motor.Cells[3], "AB ");
  EXPECT_EQ(Heard.Calls,
            (std::vector<std::string>{"append 0-0", "scroll", "append 1-1", "scroll", "changed 0-0"}));

  List[0].Name = "Drive";
  List[0].Flags |= CanFlagNameChanged;
  Tick(0, 4000, {});
  EXPECT_EQ(Captions(ObjLog), "Drive|IO");
  EXPECT_EQ(List[0].Flags & CanFlagNameChanged, 0);
}

TEST_F(RxLogFixture, HiddenLogsIgnoreFramesAndDecodeNothing) {
  List = {Object("Motor", 0x181)};
  List[0].Variables = {Uint8Var("Speed", 0)};
  ObjLog.SetVisible(false);
  VarLog.SetVisible(false);
  Tick(0, 10, {7});
  EXPECT_EQ(ObjLog.RowCount(), 0);
  EXPECT_EQ(VarLog.RowCount(), 0);
  EXPECT_EQ(List[0].Variables[0].RxCount, 0);
  EXPECT_EQ(List[0].Variables[0].Value, 0.0);
}

// MaxRows 3 with Record all: the fifth frame leaves rows 2..5 of the stream, and every entity's
// LogRow follows the rows it owns (or becomes -1 when its row went).
TEST_F(RxLogFixture, LineLimitKeepsTheNewestRowsAndRenumbersOwners) {
  List = {Object("A", 1), Object("B", 2)};
  ObjLog.SetMaxLineCount(3);
  ObjLog.RecordAll = true;
  ObjLog.SetListener(&Heard);
  for (int i = 1; i <= 5; ++i)
    Tick(i == 5 ? 1 : 0, static_cast<uint32_t>(i * 100), {static_cast<uint8_t>(i)});
  EXPECT_EQ(Captions(ObjLog, 3), "02 |03 |04 |05 ");
  EXPECT_EQ(ObjLog.ShownCount(), 4);
  EXPECT_EQ(List[0].LogRow, 2); // A's newest row: frame 4
  EXPECT_EQ(List[1].LogRow, 3);
  EXPECT_EQ(Heard.Calls.back(), "scroll");
  EXPECT_EQ(Heard.Calls[Heard.Calls.size() - 2], "remove 1-1");

  // A batch that pushes out every row the view knew hands it the new rows whole.
  Heard.Calls.clear();
  for (int i = 6; i <= 10; ++i) {
    Receive(List[0], static_cast<uint32_t>(i * 100), {static_cast<uint8_t>(i)});
    ObjLog.LogObject(List[0]);
  }
  ObjLog.EndBatch();
  EXPECT_EQ(Heard.Calls, (std::vector<std::string>{"reset", "scroll"}));
  EXPECT_EQ(Captions(ObjLog, 3), "07 |08 |09 |0A ");
  EXPECT_EQ(List[0].LogRow, 3);
  EXPECT_EQ(List[1].LogRow, -1);
}

// The fault the renumbering prevents: in update mode, after the limit removed the first row, an
// object must keep writing into its own row and never into its neighbour's.
TEST_F(RxLogFixture, UpdatesAfterTrimLandOnTheEntitysOwnRow) {
  List = {Object("A", 1), Object("B", 2), Object("C", 3)};
  for (auto &obj : List)
    obj.Variables = {Uint8Var((obj.Name + ".v").c_str(), 0)};
  for (auto *log : {&ObjLog, &VarLog})
    log->SetMaxLineCount(1);
  Tick(0, 10, {1});
  Tick(1, 20, {2});
  Tick(2, 30, {3}); // A's row goes
  EXPECT_EQ(Captions(ObjLog), "B|C");
  EXPECT_EQ(List[0].LogRow, -1);
  EXPECT_EQ(List[1].LogRow, 0);
  EXPECT_EQ(List[2].LogRow, 1);
  Tick(1, 40, {9});
  Tick(2, 50, {8});
  EXPECT_EQ(Captions(ObjLog), "B|C");
  EXPECT_EQ(Captions(ObjLog, 3), "09 |08 ");
  EXPECT_EQ(Captions(VarLog), "B.v|C.v");
  EXPECT_EQ(Captions(VarLog, 0), "9|8");
  Tick(0, 60, {5}); // A comes back with a new row at the end
  EXPECT_EQ(Captions(ObjLog), "C|A");
}

// A tick applies many frames per object and the rows are written once at its end: each row must
// still show what its last accepted frame left (value, time, counter), not what the object holds
// at the end of the batch, and Record all must give the same rows as frame by frame.
TEST_F(RxLogFixture, ABatchShowsEachRowAsItsLastAcceptedFrameLeftIt) {
  List = {Object("M", 1), Object("N", 2)};
  DCanVar low = Uint8Var("low", 0);
  low.FiltrActive = true;
  low.FiltrMin = 0;
  low.FiltrMax = 50;
  List[0].Variables = {low};
  ObjLog.SetListener(&Heard);
  Tick(0, 100, {1});
  Tick(1, 100, {1});
  Heard.Calls.clear();
  const auto frame = [&](int obj, uint32_t time, uint8_t value) {
    Receive(List[static_cast<size_t>(obj)], time, {value});
    ObjLog.LogObject(List[static_cast<size_t>(obj)]);
    VarLog.LogObject(List[static_cast<size_t>(obj)]);
  };
  frame(0, 200, 20);
  frame(1, 250, 30);
  frame(0, 300, 40);                                  // the last one "low" accepts
  frame(0, 400, 99);                                  // filtered out
  EXPECT_EQ(Heard.Calls, std::vector<std::string>{}); // nothing shown before the batch ends
  ObjLog.EndBatch();
  VarLog.EndBatch();
  EXPECT_EQ(Heard.Calls, std::vector<std::string>{"changed 0-1"});
  EXPECT_EQ(ObjLog.Row(0).Cells[1], "4,000");
  EXPECT_EQ(ObjLog.Row(0).Cells[2], "4");
  EXPECT_EQ(ObjLog.Row(0).Cells[3], "63 ");
  EXPECT_EQ(ObjLog.Row(1).Cells[3], "1E ");
  const DCanLogRow &v = VarLog.Row(0);
  EXPECT_EQ(v.Cells[0], "40");
  EXPECT_EQ(v.Cells[1], "3,000");
  EXPECT_EQ(v.Cells[2], "3");

  // Record all: ten frames in one batch with a limit of four rows keep the newest five rows.
  ObjLog.RecordAll = true;
  ObjLog.SetMaxLineCount(4);
  for (int i = 1; i <= 10; ++i)
    frame(1, static_cast<uint32_t>(1000 + i), static_cast<uint8_t>(i));
  ObjLog.EndBatch();
  VarLog.EndBatch();
  EXPECT_EQ(Captions(ObjLog, 3), "06 |07 |08 |09 |0A ");
  EXPECT_EQ(Captions(ObjLog, 2), "8|9|10|11|12");
  EXPECT_EQ(List[1].LogRow, 4);
  EXPECT_EQ(List[0].LogRow, -1);
}

TEST_F(RxLogFixture, FilteredAndInactiveVariablesNeverGetARow) {
  List = {Object("M", 1)};
  DCanVar filtered = Uint8Var("never", 0);
  filtered.FiltrActive = true;
  filtered.FiltrMin = 100;
  filtered.FiltrMax = 200;
  DCanVar inactive = Uint8Var("off", 1);
  inactive.Active = 0;
  List[0].Variables = {filtered, inactive, Uint8Var("on", 1)};
  Tick(0, 1, {5, 6});
  Tick(0, 2, {7, 8});
  EXPECT_EQ(Captions(VarLog), "on");
  EXPECT_EQ(Captions(VarLog, 2), "2");
  const DCanVar &never = List[0].Variables[0];
  EXPECT_EQ(never.RxCount, 0);
  EXPECT_EQ(never.LogRow, -1);
  EXPECT_EQ(never.Value, 7.0); // decoded all the same
  EXPECT_EQ(List[0].Variables[1].Value, 0.0);
}

TEST_F(RxLogFixture, TimeOriginSetAndDeleted) {
  List = {Object("A", 1), Object("B", 2)};
  ObjLog.RecordAll = true;
  Tick(0, 150000, {});
  Tick(1, 200000, {});
  EXPECT_EQ(Captions(ObjLog, 1), "1.500,000|2.000,000");
  ASSERT_TRUE(ObjLog.SetTimeOrigin(0));
  EXPECT_EQ(Captions(ObjLog, 1), "0|500,000");
  Tick(0, 250000, {}); // new rows are relative too
  EXPECT_EQ(Captions(ObjLog, 1), "0|500,000|1.000,000");
  ASSERT_TRUE(ObjLog.SetTimeOrigin(1)); // origins add up
  EXPECT_EQ(ObjLog.TimeOrigin, 2000000.0);
  EXPECT_EQ(Captions(ObjLog, 1), "-500,000|0|500,000");
  ObjLog.DeleteTimeOrigin();
  EXPECT_EQ(Captions(ObjLog, 1), "1.500,000|2.000,000|2.500,000");
  EXPECT_FALSE(ObjLog.SetTimeOrigin(7));
}

TEST_F(RxLogFixture, ClearCounterFindsTheOwnerOrNobody) {
  List = {Object("A", 1)};
  List[0].Variables = {Uint8Var("v", 0)};
  ObjLog.RecordAll = true;
  Tick(0, 1, {1});
  Tick(0, 2, {2});
  EXPECT_FALSE(ObjLog.ClearCounter(0)); // an older row: nobody owns it
  EXPECT_EQ(List[0].RxCount, 2);
  EXPECT_TRUE(ObjLog.ClearCounter(1));
  EXPECT_EQ(List[0].RxCount, 0);
  EXPECT_EQ(Captions(ObjLog, 2), "1|0");
  EXPECT_TRUE(VarLog.ClearCounter(0));
  EXPECT_EQ(List[0].Variables[0].RxCount, 0);
  Tick(0, 3, {3});
  EXPECT_EQ(Captions(VarLog, 2), "1");
}

TEST_F(RxLogFixture, DeleteListThenAReceptionCreatesANewRow) {
  List = {Object("A", 1)};
  ObjLog.SetListener(&Heard);
  Tick(0, 1, {});
  ObjLog.Clear();
  EXPECT_EQ(ObjLog.RowCount(), 0);
  EXPECT_EQ(List[0].LogRow, -1);
  Tick(0, 2, {});
  EXPECT_EQ(Captions(ObjLog), "A");
  EXPECT_EQ(Heard.Calls, (std::vector<std::string>{"append 0-0", "scroll", "reset", "append 0-0", "scroll"}));
}

TEST_F(RxLogFixture, SavedFileHoldsTabSeparatedRowsWithCrLf) {
  List = {Object("Motor", 385)};
  List[0].RxCount = 6;
  Tick(0, 1234, {1, 2});
  const auto path =
      std::filesystem::temp_directory_path() / ("vexo_rxlog_" + std::to_string(::getpid()) + ".lgo");
  std::string reason;
  ASSERT_EQ(ObjLog.SaveToFile(path.string(), &reason), 0) << reason;
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  EXPECT_EQ(bytes.str(), "Motor\t385 (181h)\t12,340\t7\t01 02 \t\r\n");
  DCanRxLogRows empty(DCanLogKind::Variables);
  ASSERT_EQ(empty.SaveToFile(path.string(), &reason), 0);
  EXPECT_EQ(std::filesystem::file_size(path), 0u);
  std::filesystem::remove(path);
  EXPECT_NE(ObjLog.SaveToFile("/nonexistent-dir/x.lgo", &reason), 0);
  EXPECT_FALSE(reason.empty());
}

// The trace window opens the saved object log: every row of a Record-all log reads back as the
// frame it shows, an extended identifier and a time past a million seconds' digit groups included.
TEST_F(RxLogFixture, SavedObjectLogReadsBackAsTrace) {
  List = {Object("Motor", 385), Object("Ext", 0x18FF0001 | CanIdExtendedFlag)};
  ObjLog.RecordAll = true;
  Tick(0, 1234, {1, 2});
  Tick(1, 123456789, {0xFF});
  Tick(0, 2000, {});
  const auto path =
      std::filesystem::temp_directory_path() / ("vexo_rxlog_trace_" + std::to_string(::getpid()) + ".lgo");
  std::string reason;
  ASSERT_EQ(ObjLog.SaveToFile(path.string(), &reason), 0) << reason;
  auto reader = MakeTraceReader(path.string());
  ASSERT_TRUE(reader);
  ASSERT_EQ(reader->Open(path.string()), 0) << reader->Error();
  std::vector<DxTraceFrame> frames;
  DxTraceFrame f;
  while (reader->Next(f))
    frames.push_back(f);
  std::filesystem::remove(path);
  EXPECT_EQ(reader->SkipSummary(), "");
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(frames[0].Id, 385u);
  EXPECT_EQ(frames[0].Flags, 0);
  EXPECT_EQ(frames[0].TimeNs, 12340000);
  EXPECT_EQ(frames[0].Dlc, 2);
  EXPECT_EQ(frames[0].Data[1], 2);
  EXPECT_EQ(frames[1].Id, 0x18FF0001u);
  EXPECT_EQ(frames[1].Flags, TraceExtended);
  EXPECT_EQ(frames[1].TimeNs, 1234567890000LL);
  EXPECT_EQ(frames[1].Data[0], 0xFF);
  EXPECT_EQ(frames[2].TimeNs, 20000000);
  EXPECT_EQ(frames[2].Dlc, 0);
}

} // namespace
