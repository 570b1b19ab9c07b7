// The microphone of zuvo-speech: the default source of the PulseAudio server (PipeWire
// desktops serve the same protocol through pipewire-pulse), captured as 16 kHz mono 16-bit
// audio, which the server converts to from whatever the device delivers. Capture runs the
// server's asynchronous protocol on a thread of its own, so that a source or server that goes
// away, or a stream that stops delivering, is noticed rather than waited on.
#pragma once

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/speech/speech.h"

struct pa_mainloop;
struct pa_context;
struct pa_stream;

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
  void setInputLostHandler(InputLostBlock block) override;
  void prepare() override {}
  // Opens the record stream and starts the capture thread; the server's own description of
  // what went wrong when it can't.
  Status start() override;
  bool isRunning() override { return running_; }
  void stop() override;

  // No audio for this long while the stream is up counts as a lost microphone: the server
  // delivers every fragment (64 ms), silence included, as long as the source exists.
  static constexpr std::chrono::seconds kStarvedAfter{3};

 private:
  void capture();
  void deliver(const void* data, size_t bytes);
  void lose();
  void close();
  static void onReadable(pa_stream* stream, size_t bytes, void* self);
  static void onMoved(pa_stream* stream, void* self);

  const std::string applicationName_;
  std::string source_;  // found by inputFormat; empty: the server's default
  unsigned bufferFrames_ = 1024;
  AudioFormat format_{1, 16000};

  std::mutex tapMutex_;  // held while the tap runs, so that removeTap waits for it
  TapBlock tap_;
  InputLostBlock lost_;  // set before start, read on the capture thread

  // Made by start on the caller's thread, then used only by the capture thread until stop
  // has joined it.
  pa_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
  pa_stream* stream_ = nullptr;
  std::vector<std::int16_t> pending_;  // samples short of a whole tap buffer
  std::chrono::steady_clock::time_point lastAudio_;
  bool sourceIsMonitor_ = false;  // the stream was moved onto the monitor of an output
  bool lostReported_ = false;

  std::atomic<bool> stopping_ = false;
  bool running_ = false;
  std::thread capturer_;
};

}  // namespace zuvo::platform
