/*
 * Runs queued blocks and due timers on the thread that calls run or runUntilIdle. The queue and
 * the quit flag sit under mutex_, and wake_ rouses a sleeping run. timers_ is used without the
 * mutex, and an invalidated timer stays queued until it reaches the top.
 */
#include "platform/speech/run_loop.h"

#include <cmath>
#include <utility>

namespace zuvo::platform {

Clock::Duration SteadyClock::now() { return std::chrono::steady_clock::now().time_since_epoch(); }

void Timer::invalidate() {
  valid_ = false;
  block_ = nullptr;  // the block may hold what holds this timer; let both go
}

RunLoop::RunLoop(std::shared_ptr<Clock> clock) : clock_(std::move(clock)) {}

void RunLoop::async(Block block) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(block));
  }
  wake_.notify_one();
}

std::shared_ptr<Timer> RunLoop::schedule(double seconds, Block block) {
  auto timer = std::make_shared<Timer>();
  timer->block_ = std::move(block);
  // NaN, infinite, zero and negative delays all become 0: schedule(-1, b) makes b due at once.
  auto delay = std::chrono::duration_cast<Clock::Duration>(
      std::chrono::duration<double>(std::isfinite(seconds) && seconds > 0 ? seconds : 0));
  timers_.push({clock_->now() + delay, scheduled_++, timer});
  return timer;
}

void RunLoop::quit() {
  {
    std::lock_guard lock(mutex_);
    quit_ = true;
  }
  wake_.notify_one();
}

bool RunLoop::runOneDueTimer() {
  while (!timers_.empty()) {
    if (!timers_.top().timer->valid_) {
      timers_.pop();
      continue;
    }
    if (timers_.top().due > clock_->now()) return false;
    auto timer = timers_.top().timer;
    timers_.pop();
    // Moved out before invalidate clears block_; the block may then schedule or invalidate timers.
    auto block = std::move(timer->block_);
    timer->invalidate();  // it has fired: invalidating it later must change nothing
    block();
    return true;
  }
  return false;
}

bool RunLoop::runOneBlock() {
  Block block;
  {
    std::lock_guard lock(mutex_);
    if (queue_.empty()) return false;
    // Taken under the lock but run outside it, so a block may call async or quit.
    block = std::move(queue_.front());
    queue_.pop_front();
  }
  block();
  return true;
}

void RunLoop::runUntilIdle() {
  while (runOneDueTimer() || runOneBlock()) {
  }
}

void RunLoop::run() {
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      // Checked before any work, so blocks still queued wait for the next run.
      if (quit_) {
        quit_ = false;  // a later run starts afresh
        return;
      }
    }
    if (runOneDueTimer() || runOneBlock()) continue;

    // Nothing due: sleep until a block comes, quit is called, or the next timer is due.
    std::unique_lock lock(mutex_);
    if (!queue_.empty() || quit_) continue;
    while (!timers_.empty() && !timers_.top().timer->valid_) timers_.pop();
    // A clock that does not pass by itself never reaches a due time on its own, so only a block or
    // quit wakes the loop.
    if (timers_.empty() || !clock_->passesByItself()) {
      wake_.wait(lock, [&] { return !queue_.empty() || quit_; });
    } else {
      auto wait = timers_.top().due - clock_->now();
      wake_.wait_for(lock, wait, [&] { return !queue_.empty() || quit_; });
    }
  }
}

}  // namespace zuvo::platform
