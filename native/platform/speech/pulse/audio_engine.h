// The microphone of zuvo-speech: the default source of the PulseAudio server (PipeWire
// desktops serve the same protocol), captured as 16 kHz mono 16-bit audio, which the server
// converts to from whatever the device delivers.
#pragma once

#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/speech/speech.h"

struct pa_simple;

namespace zuvo::platform {

// The default source's name, or nothing when no server answers or it has no source to
// record from. A monitor of an output is no microphone: a server falls back to one when
// nothing else is there, and dictation must not transcribe what the speakers play.
std::optional<std::string> defaultMicrophone(const std::string& applicationName);

class PulseAudioEngine final : public AudioEngine {
 public:
  // `applicationName` is what sound settings show for the capture stream.
  explicit PulseAudioEngine(std::string applicationName);
  ~PulseAudioEngine() override;
  PulseAudioEngine(const PulseAudioEngine&) = delete;
  PulseAudioEngine& operator=(const PulseAudioEngine&) = delete;

  // 16 kHz mono when there is a microphone; 0 channels when there is none.
  AudioFormat inputFormat() override;
  void installTap(unsigned bufferFrames, AudioFormat format, TapBlock block) override;
  void removeTap() override;
  void prepare() override {}
  // Opens the record stream and starts the capture thread; the server's own description of
  // what went wrong when it can't.
  Status start() override;
  bool isRunning() override { return running_; }
  void stop() override;

 private:
  void capture();

  const std::string applicationName_;
  std::string source_;  // found by inputFormat; empty: the server's default
  unsigned bufferFrames_ = 1024;
  AudioFormat format_{1, 16000};

  std::mutex tapMutex_;  // held while the tap runs, so that removeTap waits for it
  TapBlock tap_;

  pa_simple* stream_ = nullptr;
  std::atomic<bool> stopping_ = false;
  bool running_ = false;
  std::thread capturer_;
};

}  // namespace zuvo::platform
