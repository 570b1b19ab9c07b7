// The current recognition request, handed from the run loop to the capture thread. The loop
// replaces it at each segment's start and ends its audio at each segment's end while the tap
// may be appending; one lock orders the three, so every captured buffer lands in exactly one
// request: the current one, or, once its audio has ended, the next one.
#pragma once

#include <deque>
#include <memory>
#include <mutex>
#include <utility>

#include "platform/speech/speech.h"

namespace zuvo::speech {

class SharedRequest {
 public:
  // Audio held between segments beyond this is dropped, oldest first: a recogniser that never
  // answers after "stop" must not make the run grow without end.
  static constexpr double kMaxHeldSeconds = 120;

  std::shared_ptr<platform::RecognitionRequest> get() const {
    std::lock_guard lock(mutex_);
    return request_;
  }

  // Makes `request` current, after handing it whatever was captured since the audio of the
  // one before ended: the words a user goes on with while the last segment's final result
  // is on its way belong to the next segment.
  void set(std::shared_ptr<platform::RecognitionRequest> request) {
    std::lock_guard lock(mutex_);
    request_ = std::move(request);
    ended_ = false;
    for (const auto& buffer : held_)
      if (request_) request_->append(buffer);
    held_.clear();
    heldSeconds_ = 0;
  }

  // Ends the current request's audio; what is captured from now on is held for the next.
  void endAudio() {
    std::lock_guard lock(mutex_);
    if (!request_ || ended_) return;
    ended_ = true;
    request_->endAudio();
  }

  // Whether the current request's audio has ended: its final result is on its way.
  bool audioEnded() const {
    std::lock_guard lock(mutex_);
    return ended_;
  }

  // Seconds of captured audio that the recogniser has not yet taken in: what the current
  // request still has queued, and what is held for the next one.
  double pendingSeconds() const {
    std::lock_guard lock(mutex_);
    return (request_ ? request_->pendingSeconds() : 0) + heldSeconds_;
  }

  // The tap, on the capture thread. Under the lock, so that no buffer slips past an endAudio
  // or a replacement; an append only queues the buffer.
  void append(const platform::AudioBuffer& buffer) {
    std::lock_guard lock(mutex_);
    if (!request_) return;  // before the first segment: nothing listens yet
    if (!ended_) return request_->append(buffer);
    held_.push_back(buffer);
    heldSeconds_ += seconds(buffer);
    while (heldSeconds_ > kMaxHeldSeconds && !held_.empty()) {
      heldSeconds_ -= seconds(held_.front());
      held_.pop_front();
    }
  }

 private:
  static double seconds(const platform::AudioBuffer& buffer) {
    return buffer.sampleRate > 0 ? static_cast<double>(buffer.frameCount()) / buffer.sampleRate : 0;
  }

  mutable std::mutex mutex_;
  std::shared_ptr<platform::RecognitionRequest> request_;
  bool ended_ = false;
  std::deque<platform::AudioBuffer> held_;
  double heldSeconds_ = 0;
};

// The tap's block: hands every captured buffer to the shared request, and drops it once the
// session is gone.
inline platform::TapBlock appendToCurrentRequest(std::weak_ptr<SharedRequest> shared) {
  return [shared = std::move(shared)](const platform::AudioBuffer& buffer) {
    if (auto slot = shared.lock()) slot->append(buffer);
  };
}

}  // namespace zuvo::speech
