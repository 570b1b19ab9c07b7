// The current recognition request, handed from the run loop to the capture thread. The loop
// replaces it at each segment's start while the tap may be reading it; the lock keeps the
// tap from ever seeing a half-replaced pointer.
#pragma once

#include <memory>
#include <mutex>
#include <utility>

#include "platform/speech/speech.h"

namespace zuvo::speech {

class SharedRequest {
 public:
  std::shared_ptr<platform::RecognitionRequest> get() const {
    std::lock_guard lock(mutex_);
    return request_;
  }
  void set(std::shared_ptr<platform::RecognitionRequest> request) {
    std::lock_guard lock(mutex_);
    request_ = std::move(request);
  }

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<platform::RecognitionRequest> request_;
};

// The tap's block: appends every captured buffer to the current request, and drops it when
// there is none or the session is gone. The append happens outside the lock so that a slow
// request never holds up the loop's replacement of it.
inline platform::TapBlock appendToCurrentRequest(std::weak_ptr<SharedRequest> shared) {
  return [shared = std::move(shared)](const platform::AudioBuffer& buffer) {
    auto slot = shared.lock();
    if (!slot) return;
    if (auto request = slot->get()) request->append(buffer);
  };
}

}  // namespace zuvo::speech
