// The recorder: many receive threads pushing at once, drops when the writer falls behind (and
// the drop count in the file), rotation without a lost frame, and a write error that ends the
// recording with what was written still readable.

#include "support/Trace_test_util.h"
#include "trace/Trace_recorder.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

using namespace vexo_test;

namespace {

// Wraps a real writer: Write can be held at a gate, or fail after a number of frames.
class TestWriter : public DxTraceWriter {
public:
  // The test and the writer share this Control. Mutex guards it, and Cond signals both InWrite
  // being set and Hold being cleared.
  struct Control {
    std::mutex Mutex;
    std::condition_variable Cond;
    bool Hold = false;    // Write waits while set
    bool InWrite = false; // a Write is waiting at the gate
    long FailAfter = -1;  // frames written before Write fails (-1 never)
  };
  TestWriter(std::unique_ptr<DxTraceWriter> inner, std::shared_ptr<Control> control)
      : Inner(std::move(inner)), Ctl(std::move(control)) {}
  int Open(const std::string &path) override { return Inner->Open(path); }
  // Sets InWrite and notifies, so the test can see a frame has reached the gate, then blocks while
  // Hold is set. FailAfter counts down once for each frame let through, and every Write after it
  // reaches 0 fails. With FailAfter 100, writes 1 to 100 pass and the 101st fails.
  int Write(const DxTraceFrame &f) override {
    {
      std::unique_lock<std::mutex> lock(Ctl->Mutex);
      Ctl->InWrite = true;
      Ctl->Cond.notify_all();
      Ctl->Cond.wait(lock, [&] { return !Ctl->Hold; });
      Ctl->InWrite = false;
      if (Ctl->FailAfter == 0) {
        // The recorder's error is expected to contain this text.
        ErrorText = "trace.asc: No space left on device";
        return -1;
      }
      if (Ctl->FailAfter > 0) --Ctl->FailAfter;
    }
    // The inner write runs outside the lock, so the test can change Control while a real write is
    // in progress.
    return Inner->Write(f);
  }
  int Comment(const std::string &t, int64_t ns) override { return Inner->Comment(t, ns); }
  int Close() override { return Inner->Close(); }
  uint64_t BytesWritten() const override { return Inner->BytesWritten(); }

private:
  std::unique_ptr<DxTraceWriter> Inner;
  std::shared_ptr<Control> Ctl;
};

// Every writer the recorder asks for wraps the one MakeTraceWriter makes for that path, and all of
// them share the one Control.
DxTraceRecordOptions Wrapped(std::shared_ptr<TestWriter::Control> ctl, size_t queue) {
  DxTraceRecordOptions o;
  o.QueueFrames = queue;
  o.MakeWriter = [ctl](const std::string &path) -> std::unique_ptr<DxTraceWriter> {
    return std::make_unique<TestWriter>(MakeTraceWriter(path), ctl);
  };
  return o;
}

// Four threads push 50000 frames each, 200000 in all, into a 4096-frame queue. Drops are allowed,
// but each frame must end up either written or dropped.
TEST(TraceRecorder, ManyThreadsPushAndEveryFrameIsAccountedFor) {
  TempDir dir;
  std::string path = dir.File("rec.blf");
  DTraceRecorder rec;
  DxTraceRecordOptions opts;
  opts.QueueFrames = 4096;
  ASSERT_EQ(rec.Start(path, opts), 0);
  constexpr int Threads = 4, PerThread = 50000;
  std::vector<std::thread> threads;
  for (int t = 0; t < Threads; ++t)
    threads.emplace_back([&rec, t] {
      for (int i = 0; i < PerThread; ++i)
        rec.Push(Frame(1700000000000000000LL + i * 1000LL, static_cast<uint32_t>(t), 0, {1, 2},
                       static_cast<uint16_t>(t + 1)));
    });
  for (auto &th : threads)
    th.join();
  DxTraceRecordResult r = rec.Stop();
  EXPECT_TRUE(r.Error.empty()) << r.Error;
  EXPECT_EQ(r.Written + r.Dropped, uint64_t(Threads) * PerThread);
  TraceRead back = ReadTrace(path);
  EXPECT_EQ(back.Frames.size(), r.Written);
  // The Bytes that Stop reports must equal the file's size on disk.
  EXPECT_EQ(r.Bytes, std::filesystem::file_size(path));
  // After Stop, Push refuses frames.
  EXPECT_FALSE(rec.Push(Frame(0, 1, 0, {})));
}

TEST(TraceRecorder, FullQueueDropsNewestAndTheFileSaysHowMany) {
  TempDir dir;
  std::string path = dir.File("drops.asc");
  auto ctl = std::make_shared<TestWriter::Control>();
  // With Hold set from the start, the first frame is held inside Write, and the writer takes no
  // more from the queue.
  ctl->Hold = true;
  DTraceRecorder rec;
  ASSERT_EQ(rec.Start(path, Wrapped(ctl, 8)), 0);
  ASSERT_TRUE(rec.Push(Frame(1700000000000000000LL, 1, 0, {})));
  {
    std::unique_lock<std::mutex> lock(ctl->Mutex);
    // Waits until the writer holds frame 1, so the queue is known to be empty before filling it.
    ASSERT_TRUE(ctl->Cond.wait_for(lock, std::chrono::seconds(10), [&] { return ctl->InWrite; }));
  }
  // The writer holds frame 1; eight more fill the queue, the rest are dropped.
  int accepted = 0;
  // Of 13 pushes into a queue of 8, the first 8 are accepted and the last 5 dropped. Written
  // becomes 1 + 8 = 9.
  for (int i = 0; i < 13; ++i)
    accepted +=
        rec.Push(Frame(1700000000000000000LL + (i + 2) * 1000000LL, static_cast<uint32_t>(i + 2), 0, {}));
  EXPECT_EQ(accepted, 8);
  EXPECT_EQ(rec.Dropped(), 5u);
  {
    std::lock_guard<std::mutex> lock(ctl->Mutex);
    // Hold is cleared under the lock, so the waiting Write cannot miss the change, then the writer
    // is woken.
    ctl->Hold = false;
  }
  ctl->Cond.notify_all();
  DxTraceRecordResult r = rec.Stop();
  EXPECT_EQ(r.Written, 9u);
  EXPECT_EQ(r.Dropped, 5u);
  std::string text = ReadText(path);
  // The drop count is written into the file as text, and the ASC end marker shows that the file
  // was closed properly.
  EXPECT_NE(text.find("5 frames dropped"), std::string::npos) << text;
  EXPECT_NE(text.find("End TriggerBlock"), std::string::npos);
  EXPECT_EQ(ReadTrace(path).Frames.size(), 9u);
}

TEST(TraceRecorder, RotationLosesNoFrame) {
  TempDir dir;
  std::string path = dir.File("rot.log");
  DTraceRecorder rec;
  DxTraceRecordOptions opts;
  opts.RotateBytes = 20000;
  // The queue holds all 5000 frames, so every Push must succeed and no frame can be dropped.
  opts.QueueFrames = 1 << 16;
  ASSERT_EQ(rec.Start(path, opts), 0);
  std::vector<DxTraceFrame> frames = SampleFrames(5000);
  for (const DxTraceFrame &f : frames)
    ASSERT_TRUE(rec.Push(f));
  DxTraceRecordResult r = rec.Stop();
  // The first file keeps the given name; later ones get _001 and so on before the extension.
  ASSERT_GE(r.Files.size(), 5u);
  EXPECT_EQ(r.Files[0], path);
  EXPECT_EQ(r.Files[1], dir.File("rot_001.log"));
  std::vector<DxTraceFrame> back;
  uint64_t bytes = 0;
  for (const std::string &f : r.Files) {
    TraceRead part = ReadTrace(f);
    back.insert(back.end(), part.Frames.begin(), part.Frames.end());
    bytes += std::filesystem::file_size(f);
    // Each file may exceed RotateBytes by less than 100 bytes.
    EXPECT_LT(std::filesystem::file_size(f), 20000u + 100u);
  }
  // Read back in the order of Files, the parts must give every frame once, in order.
  EXPECT_EQ(back, frames);
  EXPECT_EQ(r.Written, frames.size());
  EXPECT_EQ(r.Bytes, bytes);
  // The dot in the directory a.b is not taken as an extension, so the number goes at the end of
  // the name.
  EXPECT_EQ(DTraceRecorder::RotatedPath("a.b/c", 2), "a.b/c_002");
}

TEST(TraceRecorder, WriteErrorEndsTheRecordingAndKeepsTheFileReadable) {
  TempDir dir;
  std::string path = dir.File("full.asc");
  auto ctl = std::make_shared<TestWriter::Control>();
  // Write 101 fails, so 100 frames are written and the remaining 200 must count as dropped.
  ctl->FailAfter = 100;
  DTraceRecorder rec;
  ASSERT_EQ(rec.Start(path, Wrapped(ctl, 1 << 16)), 0);
  std::vector<DxTraceFrame> frames = SampleFrames(300);
  for (const DxTraceFrame &f : frames)
    rec.Push(f);
  DxTraceRecordResult r = rec.Stop();
  EXPECT_NE(r.Error.find("No space left on device"), std::string::npos) << r.Error;
  EXPECT_EQ(r.Written, 100u);
  EXPECT_EQ(r.Written + r.Dropped, 300u);
  EXPECT_FALSE(rec.Running());
  TraceRead back = ReadTrace(path);
  EXPECT_EQ(back.Frames.size(), 100u);
  // Even after the failure, the file ends with its end marker and reads back with the 100 frames.
  EXPECT_NE(ReadText(path).find("End TriggerBlock"), std::string::npos);
}

TEST(TraceRecorder, UnwritableOrUnknownFileDoesNotStart) {
  DTraceRecorder rec;
  // The error for an unwritable path names the directory. The error for an unknown extension lists
  // .log among the accepted ones.
  EXPECT_EQ(rec.Start("/nonexistent-dir/x.log"), -1);
  EXPECT_NE(rec.Error().find("nonexistent-dir"), std::string::npos);
  EXPECT_EQ(rec.Start("/tmp/x.txt"), -1);
  EXPECT_NE(rec.Error().find(".log"), std::string::npos);
  EXPECT_FALSE(rec.Running());
  // A recorder that never started refuses pushes.
  EXPECT_FALSE(rec.Push(Frame(0, 1, 0, {})));
}

} // namespace
