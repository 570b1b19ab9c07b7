// The speech recogniser over PocketSphinx: a request is a queue of captured buffers, a task is
// a worker thread that feeds them to the locale's decoder and reports what it hears.
#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "platform/speech/pocketsphinx/decoder.h"
#include "platform/speech/pocketsphinx/models.h"
#include "platform/speech/speech.h"

namespace zuvo::platform {

class PocketSphinxRequest final : public RecognitionRequest {
 public:
  void append(const AudioBuffer& buffer) override;
  void endAudio() override;
  double pendingSeconds() const override;
  // The task has taken in `seconds` more of the audio.
  void heard(double seconds);

  enum class Next { audio, ended, stopped };
  // Waits for audio and moves every buffer queued so far into `out`; `ended` once the audio
  // has ended and all of it was taken, `stopped` when `stop` was requested first.
  Next take(std::vector<AudioBuffer>& out, std::stop_token stop);

 private:
  mutable std::mutex mutex_;
  std::condition_variable_any arrived_;
  std::deque<AudioBuffer> queue_;
  bool ended_ = false;
  double appendedSeconds_ = 0, heardSeconds_ = 0;
};

// The one decoder of a locale, lent to one task at a time: loading a model takes far longer
// than a pause between two segments.
class DecoderSlot {
 public:
  explicit DecoderSlot(SpeechModel model) : model_(std::move(model)) {}
  // Loads the model unless that was tried before; whether a decoder is there.
  bool load();
  // Waits until no other task holds the decoder. Null when `stop` was requested first, or
  // when the model does not load (then with the reason in `whyNot`).
  Result<std::unique_ptr<PocketSphinxDecoder>> borrow(std::stop_token stop);
  void giveBack(std::unique_ptr<PocketSphinxDecoder> decoder);

 private:
  bool loadLocked();

  const SpeechModel model_;
  std::mutex mutex_;
  std::condition_variable_any returned_;
  std::unique_ptr<PocketSphinxDecoder> decoder_;
  bool lent_ = false;
  bool tried_ = false;
  std::string loadError_;
};

class PocketSphinxTask final : public RecognitionTask {
 public:
  PocketSphinxTask(std::shared_ptr<DecoderSlot> slot, std::shared_ptr<RecognitionRequest> request,
                   ResultHandler handler);
  ~PocketSphinxTask() override;
  void cancel() override;

  // What the worker thread works with. Shared with it, so that a handler that drops the last
  // reference to its own task leaves the worker something to finish on.
  struct Work;

 private:
  std::shared_ptr<Work> work_;
  std::jthread worker_;
};

class PocketSphinxRecognizer final : public SpeechRecognizer {
 public:
  explicit PocketSphinxRecognizer(SpeechModel model);
  std::string localeIdentifier() const override { return identifier_; }
  // Available when the locale's model loads; the first call loads it.
  bool isAvailable() override;
  bool supportsOnDeviceRecognition() override { return true; }
  std::shared_ptr<RecognitionRequest> makeRequest() override;
  std::shared_ptr<RecognitionTask> recognitionTask(std::shared_ptr<RecognitionRequest> request,
                                                   ResultHandler handler) override;

 private:
  std::string identifier_;
  std::shared_ptr<DecoderSlot> slot_;
};

// Mono samples from an interleaved buffer: the channels of each frame averaged.
std::vector<std::int16_t> monoSamples(const AudioBuffer& buffer);

}  // namespace zuvo::platform
