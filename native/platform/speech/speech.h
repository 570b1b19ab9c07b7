// What zuvo-speech needs of a speech recogniser and a microphone, nothing more. The real
// implementations stand on PocketSphinx and PulseAudio; tests put fakes in their place.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/result.h"

namespace zuvo::platform {

// Interleaved signed 16-bit PCM as captured.
struct AudioBuffer {
  std::vector<std::int16_t> samples;
  unsigned channelCount = 1;
  double sampleRate = 16000;
  std::size_t frameCount() const { return channelCount ? samples.size() / channelCount : 0; }
};

struct AudioFormat {
  unsigned channelCount = 0;  // 0: there is no input to capture from
  double sampleRate = 0;
};

// Called on the engine's capture thread with every buffer.
using TapBlock = std::function<void(const AudioBuffer&)>;
// Called once, on the capture thread, when capture ends by itself during a run: the source or
// the server went away, the stream failed, or no audio came for several seconds.
using InputLostBlock = std::function<void()>;

class AudioEngine {
 public:
  virtual ~AudioEngine() = default;
  virtual AudioFormat inputFormat() = 0;  // the input node's format on bus 0
  virtual void installTap(unsigned bufferFrames, AudioFormat format, TapBlock block) = 0;
  virtual void removeTap() = 0;
  // Set before start; never called once stop has begun.
  virtual void setInputLostHandler(InputLostBlock block) = 0;
  virtual void prepare() = 0;
  // Starts capture; fails with a description of what went wrong when it could not.
  virtual Status start() = 0;
  virtual bool isRunning() = 0;
  virtual void stop() = 0;
};

// The audio of one recognition, fed by the capture thread and drained by the task. Safe to use
// from any thread. Buffers appended after endAudio are dropped.
class RecognitionRequest {
 public:
  bool shouldReportPartialResults = false;
  bool requiresOnDeviceRecognition = false;
  bool addsPunctuation = false;

  virtual ~RecognitionRequest() = default;
  virtual void append(const AudioBuffer& buffer) = 0;
  virtual void endAudio() = 0;
  // Seconds of appended audio the recogniser has not yet taken in: how far it is behind the
  // microphone. Timers that stand for stretches of audio heard are pushed back by it.
  virtual double pendingSeconds() const { return 0; }
};

struct RecognitionResult {
  bool isFinal = false;
  std::string formattedString;     // the best transcription so far
  std::vector<float> confidences;  // one per segment (word) of the best transcription
};

struct RecognitionError {
  std::string localizedDescription;
};

// Called on any thread, repeatedly: a result, or an error, or (rarely) neither.
using ResultHandler =
    std::function<void(std::optional<RecognitionResult>, std::optional<RecognitionError>)>;

class RecognitionTask {
 public:
  virtual ~RecognitionTask() = default;
  virtual void cancel() = 0;  // no handler call begins after this returns
};

class SpeechRecognizer {
 public:
  virtual ~SpeechRecognizer() = default;
  virtual std::string localeIdentifier() const = 0;
  virtual bool isAvailable() = 0;
  virtual bool supportsOnDeviceRecognition() = 0;
  virtual std::shared_ptr<RecognitionRequest> makeRequest() = 0;
  virtual std::shared_ptr<RecognitionTask> recognitionTask(std::shared_ptr<RecognitionRequest> request,
                                                           ResultHandler handler) = 0;
};

// 3 (authorized) is the only answer that grants.
enum class AuthorizationStatus { notDetermined = 0, denied = 1, restricted = 2, authorized = 3 };

// The class-level side of the recogniser: permission, construction and the locales it knows.
class SpeechService {
 public:
  virtual ~SpeechService() = default;
  // The handler is called once, on any thread.
  virtual void requestAuthorization(std::function<void(AuthorizationStatus)> handler) = 0;
  virtual std::unique_ptr<SpeechRecognizer> defaultRecognizer() = 0;  // null: none
  virtual std::unique_ptr<SpeechRecognizer> recognizer(const std::string& localeIdentifier) = 0;
  virtual std::vector<std::string> supportedLocales() = 0;  // identifiers such as "en-US"
};

}  // namespace zuvo::platform
