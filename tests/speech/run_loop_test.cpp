/*
 * Exercises platform::RunLoop through its four calls: async blocks sent from several threads,
 * one-shot timers set with schedule and ended with invalidate, and the run, runUntilIdle and quit
 * calls that drive them. Timer tests pass a ManualClock, so time moves only when a test or a block
 * advances it. Loops built without a clock run on real time, as the steady-clock test shows.
 */
#include "platform/speech/run_loop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "fakes.h"

namespace zuvo::test {
namespace {

using platform::RunLoop;

TEST(RunLoop, BlocksFromEveryThreadRunInTheOrderEachSubmittedThem) {
  RunLoop loop;
  const int kThreads = 4, kBlocks = 2000;
  std::vector<std::vector<int>> seen(kThreads);  // touched on the loop's thread only
  // Like seen, ran is only changed inside blocks, which run on the loop's thread.
  int ran = 0;
  std::vector<std::thread> senders;
  for (int t = 0; t < kThreads; ++t) {
    senders.emplace_back([&, t] {
      for (int i = 0; i < kBlocks; ++i) {
        loop.async([&, t, i] {
          seen[t].push_back(i);
          // The last of the 4 × 2000 = 8000 blocks quits, so run returns only after every block
          // has run.
          if (++ran == kThreads * kBlocks) loop.quit();
        });
      }
    });
  }
  loop.run();
  // Senders are joined after run returns; every one of their blocks has run by then.
  for (auto& s : senders) s.join();
  for (int t = 0; t < kThreads; ++t) {
    ASSERT_EQ(seen[t].size(), static_cast<std::size_t>(kBlocks));
    // Order is checked within each thread only; how threads interleave is left open.
    for (int i = 0; i < kBlocks; ++i) ASSERT_EQ(seen[t][i], i);
  }
}

TEST(RunLoop, TimersFireOnceWhenDueEarliestFirstTiesInScheduleOrder) {
  auto clock = std::make_shared<ManualClock>();
  RunLoop loop(clock);
  std::string fired;
  loop.schedule(2.0, [&] { fired += 'a'; });
  loop.schedule(1.0, [&] { fired += 'b'; });
  loop.schedule(1.0, [&] { fired += 'c'; });
  loop.schedule(0, [&] { fired += 'd'; });
  // At time zero only the zero-delay timer is due.
  loop.runUntilIdle();
  EXPECT_EQ(fired, "d");
  // One nanosecond short of 1 s: neither 1 s timer is due yet.
  clock->advance(std::chrono::nanoseconds(999'999'999));
  loop.runUntilIdle();
  EXPECT_EQ(fired, "d");
  clock->advance(std::chrono::nanoseconds(1));
  loop.runUntilIdle();
  // At exactly 1 s both fire, b before c, in the order they were scheduled.
  EXPECT_EQ(fired, "dbc");
  clock->advance(60.0);
  loop.runUntilIdle();
  // The second pass adds nothing: each timer fires once.
  loop.runUntilIdle();
  EXPECT_EQ(fired, "dbca");
}

TEST(RunLoop, InvalidatedTimersNeverFireAndInvalidatingAFiredOneIsHarmless) {
  auto clock = std::make_shared<ManualClock>();
  RunLoop loop(clock);
  std::string fired;
  auto early = loop.schedule(1.0, [&] { fired += 'e'; });
  std::shared_ptr<platform::Timer> late;
  // A timer invalidated by another's block at the same time does not fire either.
  loop.schedule(2.0, [&] {
    fired += 'x';
    // late shares x's due time and was scheduled after it, so x runs first and cancels it within
    // the same pass.
    late->invalidate();
  });
  late = loop.schedule(2.0, [&] { fired += 'l'; });
  auto never = loop.schedule(1.5, [&] { fired += 'n'; });
  // Invalidated before its time, it reports itself invalid at once.
  never->invalidate();
  EXPECT_FALSE(never->isValid());

  clock->advance(1.0);
  loop.runUntilIdle();
  EXPECT_FALSE(early->isValid());  // fired
  // Invalidating a timer that has already fired, even twice, must change nothing.
  early->invalidate();
  early->invalidate();
  clock->advance(5.0);
  loop.runUntilIdle();
  // e fired at 1 s and x at 2 s; n and l never did.
  EXPECT_EQ(fired, "ex");
}

TEST(RunLoop, InvalidatingReleasesWhatTheBlockHolds) {
  RunLoop loop;
  auto held = std::make_shared<int>(1);
  auto timer = loop.schedule(100.0, [held] {});
  // One reference is held here and one by the block the timer keeps.
  EXPECT_EQ(held.use_count(), 2);
  timer->invalidate();
  // invalidate drops the block at once instead of waiting for its due time.
  EXPECT_EQ(held.use_count(), 1);
}

TEST(RunLoop, BlocksQueuedByBlocksAndZeroTimersRunInTheSamePass) {
  auto clock = std::make_shared<ManualClock>();
  RunLoop loop(clock);
  std::string ran;
  loop.async([&] {
    ran += '1';
    loop.async([&] { ran += '3'; });
    // A zero-delay timer set from inside a block is due within the same runUntilIdle.
    loop.schedule(0, [&] { ran += 't'; });
  });
  loop.async([&] { ran += '2'; });
  loop.runUntilIdle();
  // Where a due timer falls among queued blocks is the loop's choice; blocks keep their order.
  ASSERT_EQ(ran.size(), 4u);
  EXPECT_EQ(ran[0], '1');
  EXPECT_LT(ran.find('2'), ran.find('3'));
  EXPECT_NE(ran.find('t'), std::string::npos);
}

TEST(RunLoop, RunWaitsForBlocksAndFiresTimersWhenABlockMovesAManualClock) {
  auto clock = std::make_shared<ManualClock>();
  RunLoop loop(clock);
  bool fired = false;
  loop.schedule(8.0, [&] {
    fired = true;
    loop.quit();
  });
  // The clock moves inside a block sent from another thread; run must then fire the now-due timer
  // with no real time passing.
  std::thread other([&] { loop.async([&] { clock->advance(8.0); }); });
  loop.run();
  other.join();
  EXPECT_TRUE(fired);
}

TEST(RunLoop, RunOnTheSteadyClockFiresTimersAsTimePasses) {
  RunLoop loop;
  int fired = 0;
  loop.schedule(0.002, [&] {
    ++fired;
    // The second timer is set from inside the first one's block, and quit comes only after both
    // have fired, about 3 ms of real time.
    loop.schedule(0.001, [&] {
      ++fired;
      loop.quit();
    });
  });
  loop.run();
  EXPECT_EQ(fired, 2);
}

TEST(RunLoop, QuitFromAnotherThreadEndsAWaitingRun) {
  RunLoop loop;
  // Failing if it ever fires, this hour-long timer keeps run waiting until quit arrives from the
  // other thread.
  loop.schedule(3600.0, [] { FAIL() << "an hour has not passed"; });
  std::thread other([&] { loop.quit(); });
  loop.run();
  other.join();
}

}  // namespace
}  // namespace zuvo::test
