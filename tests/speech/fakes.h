// Stand-ins for the recogniser, the microphone and the clock, so that a test decides when
// permission is answered, what the recogniser hears and how much time passes. Each may be
// called from any thread, as the real ones are.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/speech/run_loop.h"
#include "platform/speech/speech.h"

namespace zuvo::test {

using platform::AudioBuffer;
using platform::AudioFormat;
using platform::AuthorizationStatus;
using platform::RecognitionError;
using platform::RecognitionResult;

class ManualClock final : public platform::Clock {
 public:
  Duration now() override { return Duration(ns_.load()); }
  bool passesByItself() const override { return false; }
  void advance(Duration by) { ns_ += by.count(); }
  void advance(double seconds) {
    advance(std::chrono::duration_cast<Duration>(std::chrono::duration<double>(seconds)));
  }

 private:
  std::atomic<Duration::rep> ns_{0};
};

class FakeRequest final : public platform::RecognitionRequest {
 public:
  void append(const AudioBuffer&) override {
    std::lock_guard lock(mutex_);
    ++appended_;
  }
  void endAudio() override {
    std::lock_guard lock(mutex_);
    ++ended_;
  }
  int appended() const {
    std::lock_guard lock(mutex_);
    return appended_;
  }
  int endAudioCalls() const {
    std::lock_guard lock(mutex_);
    return ended_;
  }
  // How far the recogniser is behind the microphone, as the test says.
  double pendingSeconds() const override {
    std::lock_guard lock(mutex_);
    return behind_;
  }
  void fallBehind(double seconds) {
    std::lock_guard lock(mutex_);
    behind_ = seconds;
  }

 private:
  mutable std::mutex mutex_;
  int appended_ = 0;
  int ended_ = 0;
  double behind_ = 0;
};

// A task hands whatever the test says to the session's handler, on the caller's thread, until
// it is cancelled.
class FakeTask final : public platform::RecognitionTask {
 public:
  FakeTask(std::shared_ptr<FakeRequest> request, platform::ResultHandler handler)
      : request(std::move(request)), handler_(std::move(handler)) {}

  const std::shared_ptr<FakeRequest> request;

  void cancel() override {
    std::lock_guard lock(mutex_);
    cancelled_ = true;
  }
  bool cancelled() const {
    std::lock_guard lock(mutex_);
    return cancelled_;
  }
  void deliver(std::optional<RecognitionResult> result, std::optional<RecognitionError> error) {
    std::lock_guard lock(mutex_);  // held during the call: no call begins after cancel returns
    if (!cancelled_) handler_(std::move(result), std::move(error));
  }
  void partial(const std::string& text) { deliver(RecognitionResult{false, text, {}}, std::nullopt); }
  void final(const std::string& text, std::vector<float> confidences = {}) {
    deliver(RecognitionResult{true, text, std::move(confidences)}, std::nullopt);
  }
  void error(const std::string& message) { deliver(std::nullopt, RecognitionError{message}); }

 private:
  mutable std::mutex mutex_;
  bool cancelled_ = false;
  platform::ResultHandler handler_;
};

// What every recogniser of one service made: its requests' tasks, in order.
struct TaskLog {
  std::mutex mutex;
  std::vector<std::shared_ptr<FakeTask>> tasks;
};

class FakeRecognizer final : public platform::SpeechRecognizer {
 public:
  FakeRecognizer(std::string locale, bool available, bool onDevice, std::shared_ptr<TaskLog> log)
      : locale_(std::move(locale)), available_(available), onDevice_(onDevice), log_(std::move(log)) {}

  std::string localeIdentifier() const override { return locale_; }
  bool isAvailable() override { return available_; }
  bool supportsOnDeviceRecognition() override { return onDevice_; }
  std::shared_ptr<platform::RecognitionRequest> makeRequest() override {
    return std::make_shared<FakeRequest>();
  }
  std::shared_ptr<platform::RecognitionTask> recognitionTask(
      std::shared_ptr<platform::RecognitionRequest> request, platform::ResultHandler handler) override {
    auto task =
        std::make_shared<FakeTask>(std::dynamic_pointer_cast<FakeRequest>(request), std::move(handler));
    std::lock_guard lock(log_->mutex);
    log_->tasks.push_back(task);
    return task;
  }

 private:
  std::string locale_;
  bool available_, onDevice_;
  std::shared_ptr<TaskLog> log_;
};

class FakeService final : public platform::SpeechService {
 public:
  // Settings, fixed before a run starts.
  std::optional<std::string> defaultLocale = "en-US";  // nullopt: no default recogniser
  std::set<std::string> servable = {"en-US"};          // identifiers that get a recogniser
  std::vector<std::string> supported = {"en-US"};      // what supportedLocales lists
  bool available = true;
  bool onDevice = true;
  // Answered at once, on the asking thread; nullopt: the test answers with answer().
  std::optional<AuthorizationStatus> autoAnswer;

  void requestAuthorization(std::function<void(AuthorizationStatus)> handler) override {
    if (autoAnswer) return handler(*autoAnswer);
    {
      std::lock_guard lock(mutex_);
      pending_ = std::move(handler);
    }
    asked_for_permission_.notify_all();
  }
  // Answers the pending request on the calling thread, waiting for it to be made if need be.
  void answer(AuthorizationStatus status) {
    std::function<void(AuthorizationStatus)> handler;
    {
      std::unique_lock lock(mutex_);
      asked_for_permission_.wait(lock, [&] { return static_cast<bool>(pending_); });
      handler = std::move(pending_);
      pending_ = nullptr;
    }
    handler(status);
  }
  std::unique_ptr<platform::SpeechRecognizer> defaultRecognizer() override {
    std::lock_guard lock(mutex_);
    askedForDefault_ = true;
    return defaultLocale ? make(*defaultLocale) : nullptr;
  }
  std::unique_ptr<platform::SpeechRecognizer> recognizer(const std::string& id) override {
    std::lock_guard lock(mutex_);
    asked_.push_back(id);
    return servable.count(id) ? make(id) : nullptr;
  }
  std::vector<std::string> supportedLocales() override {
    std::lock_guard lock(mutex_);
    ++listings_;
    return supported;
  }

  std::vector<std::string> asked() {
    std::lock_guard lock(mutex_);
    return asked_;
  }
  int listings() {
    std::lock_guard lock(mutex_);
    return listings_;
  }
  bool askedForDefault() {
    std::lock_guard lock(mutex_);
    return askedForDefault_;
  }
  std::vector<std::shared_ptr<FakeTask>> tasks() {
    std::lock_guard lock(log_->mutex);
    return log_->tasks;
  }

 private:
  std::unique_ptr<platform::SpeechRecognizer> make(const std::string& id) {
    return std::make_unique<FakeRecognizer>(id, available, onDevice, log_);
  }
  std::mutex mutex_;
  std::condition_variable asked_for_permission_;
  std::function<void(AuthorizationStatus)> pending_;
  std::vector<std::string> asked_;
  int listings_ = 0;
  bool askedForDefault_ = false;
  std::shared_ptr<TaskLog> log_ = std::make_shared<TaskLog>();
};

class FakeEngine final : public platform::AudioEngine {
 public:
  AudioFormat format{1, 16000};
  std::optional<std::string> startFailure;  // the description start answers with

  AudioFormat inputFormat() override { return format; }
  void installTap(unsigned bufferFrames, AudioFormat tapFormat, platform::TapBlock block) override {
    std::lock_guard lock(mutex_);
    tapFrames = bufferFrames;
    this->tapFormat = tapFormat;
    tap_ = std::move(block);
  }
  void removeTap() override {
    std::lock_guard lock(mutex_);
    tap_ = nullptr;
    ++tapsRemoved;
  }
  void setInputLostHandler(platform::InputLostBlock block) override {
    std::lock_guard lock(mutex_);
    lost_ = std::move(block);
  }
  // The microphone goes away, on the caller's thread, as the capture thread reports it.
  void lose() {
    platform::InputLostBlock lost;
    {
      std::lock_guard lock(mutex_);
      lost = lost_;
    }
    if (lost) lost();
  }
  void prepare() override {
    std::lock_guard lock(mutex_);
    ++prepared;
  }
  platform::Status start() override {
    std::lock_guard lock(mutex_);
    if (startFailure) return platform::Error{*startFailure};
    running_ = true;
    return {};
  }
  bool isRunning() override {
    std::lock_guard lock(mutex_);
    return running_;
  }
  void stop() override {
    std::lock_guard lock(mutex_);
    running_ = false;
    ++stops;
  }
  // One buffer from the microphone, on the caller's thread, as the capture thread gives it.
  // False when nothing captures (not running, or no tap).
  bool capture() {
    platform::TapBlock tap;
    {
      std::lock_guard lock(mutex_);
      if (!running_ || !tap_) return false;
      tap = tap_;
    }
    tap(AudioBuffer{std::vector<std::int16_t>(1024), 1, 16000});
    return true;
  }
  bool hasTap() {
    std::lock_guard lock(mutex_);
    return static_cast<bool>(tap_);
  }

  // Read by tests once the run is over.
  unsigned tapFrames = 0;
  AudioFormat tapFormat;
  int tapsRemoved = 0, prepared = 0, stops = 0;

 private:
  std::mutex mutex_;
  platform::TapBlock tap_;
  platform::InputLostBlock lost_;
  bool running_ = false;
};

}  // namespace zuvo::test
