// The main thread's loop of zuvo-speech: one queue of blocks run in submission order, one-shot
// timers, and the clock they are measured on. Everything a dictation run changes is changed
// in blocks and timers of this loop, so one thread at a time touches it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <queue>
#include <vector>

namespace zuvo::platform {

// Where a run loop reads the time. Programs use SteadyClock; tests use a clock that moves only
// when told, so that waiting 8 seconds costs nothing.
class Clock {
 public:
  using Duration = std::chrono::nanoseconds;
  virtual ~Clock() = default;
  // Time since an arbitrary fixed origin. Called from the loop's thread only.
  virtual Duration now() = 0;
  // False for a clock that moves only when told to: a loop waiting on such a clock never
  // sleeps towards a timer's time, it waits for the next block (which may move the clock).
  virtual bool passesByItself() const { return true; }
};

class SteadyClock final : public Clock {
 public:
  Duration now() override;
};

// A one-shot timer's handle. Used on the loop's thread only.
class Timer {
 public:
  // Keeps the block from running. Harmless on a timer that has already fired or was
  // invalidated before.
  void invalidate();
  bool isValid() const { return valid_; }

 private:
  friend class RunLoop;
  bool valid_ = true;
  std::function<void()> block_;
};

class RunLoop {
 public:
  using Block = std::function<void()>;

  explicit RunLoop(std::shared_ptr<Clock> clock = std::make_shared<SteadyClock>());
  RunLoop(const RunLoop&) = delete;
  RunLoop& operator=(const RunLoop&) = delete;

  // From any thread: runs the block on the loop's thread, after every block submitted before.
  void async(Block block);

  // From the loop's thread: runs the block once, `seconds` from now on the loop's clock,
  // unless the timer is invalidated first. Timers due at the same time fire in the order
  // they were scheduled.
  std::shared_ptr<Timer> schedule(double seconds, Block block);

  // Runs blocks and timers as they come due until quit is called; the calling thread becomes
  // the loop's thread.
  void run();

  // Runs everything due now, including blocks queued meanwhile and timers whose time has
  // come, then returns. A test's way to let the loop catch up after it moved the clock.
  void runUntilIdle();

  // From any thread: makes run return once the block in progress has ended.
  void quit();

  Clock& clock() { return *clock_; }

 private:
  struct Scheduled {
    Clock::Duration due;
    std::uint64_t order;
    std::shared_ptr<Timer> timer;
    bool operator>(const Scheduled& other) const {
      return due != other.due ? due > other.due : order > other.order;
    }
  };

  bool runOneDueTimer();
  bool runOneBlock();

  std::shared_ptr<Clock> clock_;

  std::mutex mutex_;  // guards queue_ and quit_
  std::condition_variable wake_;
  std::deque<Block> queue_;
  bool quit_ = false;

  // Loop thread only.
  std::priority_queue<Scheduled, std::vector<Scheduled>, std::greater<>> timers_;
  std::uint64_t scheduled_ = 0;
};

}  // namespace zuvo::platform
