// The player: recorded spacing on a stepped clock, speed, Tx frames and channel mapping, loops,
// a Stop that ends a long wait at once, send errors, and playing straight from a file.

#include "support/Trace_test_util.h"
#include "trace/Trace_player.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>

using namespace vexo_test;
using namespace std::chrono_literals;

namespace {

// Fn records each sent frame with the manual clock's elapsed milliseconds since Start. The player
// calls it while the test thread polls Count, so both take Mutex.
struct Sink {
  std::mutex Mutex;
  std::vector<std::pair<int64_t, DxTraceFrame>> Got; // ms of the clock since the start, frame
  std::shared_ptr<DxManualClock> Clock;
  DxClock::TimePoint Start;

  DTracePlayer::SendFn Fn() {
    return [this](const DxTraceFrame &f) {
      std::lock_guard<std::mutex> lock(Mutex);
      Got.push_back({std::chrono::duration_cast<std::chrono::milliseconds>(Clock->Now() - Start).count(), f});
      return 0;
    };
  }
  size_t Count() {
    std::lock_guard<std::mutex> lock(Mutex);
    return Got.size();
  }
  // Polls up to 2000 times with a 1 ms real sleep, about two seconds in all, and tells whether n
  // frames have arrived.
  bool WaitCount(size_t n) {
    for (int i = 0; i < 2000 && Count() < n; ++i)
      std::this_thread::sleep_for(1ms);
    return Count() >= n;
  }
};

// Nanoseconds in one millisecond; frame times are in nanoseconds.
constexpr int64_t Ms = 1000000;

// Four frames 10 ms apart. The third is Tx, so it is skipped unless IncludeTx is set; the fourth
// is on channel 2.
std::vector<DxTraceFrame> Spaced() {
  return {Frame(1000 * Ms, 1, 0, {}), Frame(1010 * Ms, 2, 0, {}), Frame(1020 * Ms, 3, TraceTx, {}),
          Frame(1030 * Ms, 4, 0, {}, 2)};
}

TEST(TracePlayer, KeepsTheSpacingScaledBySpeedAndSkipsTxFrames) {
  for (double speed : {1.0, 2.0}) {
    auto clock = std::make_shared<DxManualClock>();
    Sink sink{{}, {}, clock, clock->Now()};
    DTracePlayer player(clock);
    DxTracePlayOptions opts;
    opts.Speed = speed;
    // Channel 2 maps to 7, so the fourth frame must go out on channel 7.
    opts.ChannelMap[2] = 7;
    ASSERT_EQ(player.Play(Spaced(), sink.Fn(), opts), 0);
    ASSERT_TRUE(sink.WaitCount(1));
    EXPECT_EQ(player.Total(), 4u);
    // After frame 1, the player waits 10 ms for frame 2, then 20 ms for frame 4, because the
    // skipped Tx frame's 10 ms folds into that wait. At speed 2 these become 5 and 10 ms. The
    // clock moves only once the player is waiting on it, and the count shows that nothing went out
    // early.
    for (int64_t step : {10, 20}) {
      auto gap = std::chrono::milliseconds(static_cast<int64_t>(step / speed));
      ASSERT_TRUE(clock->WaitForDeadline(gap));
      EXPECT_EQ(sink.Count(), step == 10 ? 1u : 2u);
      clock->Advance(gap);
    }
    player.Wait();
    ASSERT_EQ(sink.Got.size(), 3u);
    EXPECT_EQ(sink.Got[0].first, 0);
    // The expected send times are 0, 10 and 10+20=30 ms, each divided by the speed. Done and Total
    // count all four frames, including the skipped Tx frame.
    EXPECT_EQ(sink.Got[1].first, static_cast<int64_t>(10 / speed));
    EXPECT_EQ(sink.Got[2].first, static_cast<int64_t>(30 / speed));
    EXPECT_EQ(sink.Got[2].second.Id, 4u);
    EXPECT_EQ(sink.Got[2].second.Channel, 7);
    EXPECT_EQ(player.Done(), 4u);
    EXPECT_EQ(player.Passes(), 1u);
    EXPECT_FALSE(player.Running());
  }
}

TEST(TracePlayer, IncludesTxFramesWhenAsked) {
  auto clock = std::make_shared<DxManualClock>();
  Sink sink{{}, {}, clock, clock->Now()};
  DTracePlayer player(clock);
  DxTracePlayOptions opts;
  // With Speed 0 the manual clock is never advanced here, so playback cannot depend on waiting for
  // it.
  opts.Speed = 0;
  opts.IncludeTx = true;
  player.Play(Spaced(), sink.Fn(), opts);
  player.Wait();
  EXPECT_EQ(sink.Got.size(), 4u);
}

TEST(TracePlayer, StopEndsALongWaitAtOnce) {
  auto clock = std::make_shared<DxManualClock>();
  Sink sink{{}, {}, clock, clock->Now()};
  DTracePlayer player(clock);
  // The second frame is an hour after the first. Once the player is blocked on the clock for it,
  // Stop must end the wait within two real seconds while the manual clock stays still.
  player.Play({Frame(0, 1, 0, {}), Frame(3600LL * 1000 * Ms, 2, 0, {})}, sink.Fn());
  ASSERT_TRUE(clock->WaitForDeadline(std::chrono::hours(2)));
  auto before = std::chrono::steady_clock::now();
  player.Stop();
  player.Wait();
  EXPECT_LT(std::chrono::steady_clock::now() - before, 2s);
  EXPECT_EQ(player.Sent(), 1u);
  EXPECT_FALSE(player.Running());
}

TEST(TracePlayer, LoopsUntilStoppedAndEndsOnASendError) {
  DTracePlayer player(std::make_shared<DxManualClock>());
  DxTracePlayOptions opts;
  opts.Speed = 0;
  opts.Loop = true;
  int calls = 0;
  player.Play(
      Spaced(),
      [&](const DxTraceFrame &) {
        // Without IncludeTx a pass sends three frames (1, 2 and 4). The seventh send is frame 1 of
        // the third pass, and Stop there leaves Passes at 2, the passes completed.
        if (++calls == 7) player.Stop();
        return 0;
      },
      opts);
  player.Wait();
  EXPECT_EQ(player.Sent(), 7u);
  EXPECT_EQ(player.Passes(), 2u);

  player.Play(
      Spaced(), [](const DxTraceFrame &f) { return f.Id == 2 ? 5 : 0; }, opts);
  player.Wait();
  EXPECT_EQ(player.Result(), 5);
  EXPECT_EQ(player.Sent(), 1u);
}

// Plays from an open reader instead of a vector. Stopping at exactly two passes checks that each
// pass yields the file's frames in order, with the second pass starting again at the first frame.
TEST(TracePlayer, PlaysStraightFromAFile) {
  TempDir dir;
  std::string path = dir.File("p.blf");
  std::vector<DxTraceFrame> frames = SampleFrames(3000);
  ASSERT_EQ(WriteTrace(path, frames), 0);
  auto reader = MakeTraceReader(path);
  ASSERT_EQ(reader->Open(path), 0);
  DTracePlayer player(std::make_shared<DxManualClock>());
  DxTracePlayOptions opts;
  opts.Speed = 0;
  opts.IncludeTx = true;
  opts.Loop = true;
  std::vector<DxTraceFrame> sent;
  player.Play(
      std::move(reader),
      [&](const DxTraceFrame &f) {
        sent.push_back(f);
        if (sent.size() == 2 * frames.size()) player.Stop();
        return 0;
      },
      opts);
  player.Wait();
  EXPECT_EQ(player.Total(), frames.size());
  ASSERT_EQ(sent.size(), 2 * frames.size());
  EXPECT_EQ(std::vector<DxTraceFrame>(sent.begin(), sent.begin() + frames.size()), frames);
  EXPECT_EQ(std::vector<DxTraceFrame>(sent.begin() + frames.size(), sent.end()), frames);
}

} // namespace
