/*
 * Tests DxRing, a bounded queue of records. The tests cover how the two overflow rules pick which
 * records survive a full ring, how a ring without usable capacity refuses pushes but still counts
 * drops, and how several producer threads and one consumer pass records through it without loss.
 */
#include "base/Dx_ring.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

struct Rec {
  int Producer;
  int Seq;
};

std::vector<int> Drain(DxRing<int> &ring) {
  std::vector<int> out;
  int v;
  while (ring.Take(v))
    out.push_back(v);
  return out;
}

} // namespace

TEST(Ring, OverflowRuleDecidesWhichRecordsAreKept) {
  struct Case {
    DxRingOverflow Rule;
    std::vector<bool> Stored; // Push results for 1..5
    std::vector<int> Kept;
  };
  // With capacity 3 and pushes 1..5, DropOldest accepts every push and evicts 1 and 2, keeping
  // 3,4,5. DropNewest refuses 4 and 5 and keeps 1,2,3. Either rule drops two records.
  const Case cases[] = {
      {DxRingOverflow::DropOldest, {true, true, true, true, true}, {3, 4, 5}},
      {DxRingOverflow::DropNewest, {true, true, true, false, false}, {1, 2, 3}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(static_cast<int>(c.Rule));
    DxRing<int> ring(3, c.Rule);
    EXPECT_EQ(ring.Error(), 0);
    std::vector<bool> stored;
    for (int i = 1; i <= 5; ++i)
      stored.push_back(ring.Push(i));
    EXPECT_EQ(stored, c.Stored);
    EXPECT_EQ(ring.Count(), 3u);
    EXPECT_EQ(ring.Dropped(), 2u);
    EXPECT_EQ(ring.Error(), DxRing<int>::ErrorFull);
    EXPECT_EQ(Drain(ring), c.Kept);
    // After draining, the ring wraps and works on.
    for (int i = 6; i <= 8; ++i)
      ring.Push(i);
    // Taking 6 frees one slot, so 9 is stored even under DropNewest, which leaves 7,8,9.
    int v;
    ASSERT_TRUE(ring.Take(v));
    ring.Push(9);
    EXPECT_EQ(Drain(ring), (std::vector<int>{7, 8, 9}));
    EXPECT_EQ(v, 6);
  }
}

TEST(Ring, CapacityBelowOneOrBeyondMemoryKeepsNothing) {
  for (int64_t capacity : {int64_t{0}, int64_t{-5}}) {
    DxRing<int> ring(capacity, DxRingOverflow::DropOldest);
    EXPECT_TRUE(!ring.IsValid());
    EXPECT_FALSE(ring.Push(1));
    EXPECT_EQ(ring.Count(), 0u);
    EXPECT_EQ(ring.Dropped(), 1u);
    EXPECT_EQ(ring.Error(), DxRing<int>::ErrorFull);
  }
  struct Big {
    char Bytes[1 << 16];
  };
  // 2^40 records of 64 KiB each is 2^56 bytes, which cannot be allocated. The ring reports
  // capacity 0 and ErrorNoStorage, and a push keeps that error.
  DxRing<Big> huge(int64_t{1} << 40, DxRingOverflow::DropNewest);
  EXPECT_FALSE(huge.IsValid());
  EXPECT_EQ(huge.Capacity(), 0u);
  EXPECT_EQ(huge.Error(), DxRing<Big>::ErrorNoStorage);
  EXPECT_FALSE(huge.Push(Big{}));
  EXPECT_EQ(huge.Error(), DxRing<Big>::ErrorNoStorage);
}

// Several producers and one consumer: every record arrives once, each producer's in its order.
TEST(Ring, ProducersAndConsumerLoseNothingWhileThereIsRoom) {
  constexpr int Producers = 3;
  constexpr int PerProducer = 20000;
  // The capacity is the full 60000 records, so the ring never fills even if the consumer lags
  // behind every producer. That is why Dropped must stay 0.
  DxRing<Rec> ring(Producers * PerProducer, DxRingOverflow::DropOldest);
  std::vector<std::thread> threads;
  for (int p = 0; p < Producers; ++p)
    threads.emplace_back([&ring, p] {
      for (int s = 0; s < PerProducer; ++s)
        ring.Push(Rec{p, s});
    });
  std::vector<int> next(Producers, 0);
  int received = 0;
  while (received < Producers * PerProducer) {
    Rec r;
    if (!ring.Take(r)) {
      std::this_thread::yield();
      continue;
    }
    ASSERT_EQ(r.Seq, next[static_cast<size_t>(r.Producer)]);
    ++next[static_cast<size_t>(r.Producer)];
    ++received;
  }
  for (auto &t : threads)
    t.join();
  EXPECT_EQ(ring.Dropped(), 0u);
  EXPECT_EQ(ring.Count(), 0u);
}
