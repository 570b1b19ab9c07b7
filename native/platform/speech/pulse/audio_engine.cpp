#include "platform/speech/pulse/audio_engine.h"

#include <pulse/pulseaudio.h>
#include <pulse/simple.h>

#include <chrono>
#include <cmath>

namespace zuvo::platform {
namespace {

constexpr unsigned kRate = 16000;
constexpr unsigned kChannels = 1;

// How long a server may take to say whether it has a microphone. A healthy one answers in
// milliseconds; a wedged one must not hold up the run, whose control lines wait meanwhile.
constexpr auto kProbeTime = std::chrono::seconds(5);

// A blocking conversation with the server over the asynchronous API: each step runs the
// loop until its answer is in, or the time is up.
struct Probe {
  pa_mainloop* loop = pa_mainloop_new();
  pa_context* context = nullptr;
  bool done = false;
  std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::now() + kProbeTime;

  explicit Probe(const std::string& applicationName) {
    if (loop) context = pa_context_new(pa_mainloop_get_api(loop), applicationName.c_str());
  }
  ~Probe() {
    if (context) {
      pa_context_disconnect(context);
      pa_context_unref(context);
    }
    if (loop) pa_mainloop_free(loop);
  }

  // Waits for and handles the next events; false on failure or when the time is up.
  bool step() {
    auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline -
                                                                      std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    return pa_mainloop_prepare(loop, static_cast<int>(left.count())) >= 0 &&
           pa_mainloop_poll(loop) >= 0 && pa_mainloop_dispatch(loop) >= 0;
  }

  bool connect() {
    if (!context || pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
      return false;
    for (;;) {
      pa_context_state_t state = pa_context_get_state(context);
      if (state == PA_CONTEXT_READY) return true;
      if (!PA_CONTEXT_IS_GOOD(state) || !step()) return false;
    }
  }

  // Runs the loop until the operation's callback set `done`.
  bool await(pa_operation* operation) {
    if (!operation) return false;
    done = false;
    while (!done && pa_operation_get_state(operation) == PA_OPERATION_RUNNING)
      if (!step()) break;
    pa_operation_unref(operation);
    return done;
  }
};

struct SourceAnswer {
  Probe* probe;
  std::string name;
  bool found = false;
  bool monitor = false;
};

}  // namespace

std::optional<std::string> defaultMicrophone(const std::string& applicationName) {
  Probe probe(applicationName);
  if (!probe.connect()) return std::nullopt;

  SourceAnswer answer{&probe, {}};
  auto serverInfo = [](pa_context*, const pa_server_info* info, void* data) {
    auto* a = static_cast<SourceAnswer*>(data);
    if (info && info->default_source_name) a->name = info->default_source_name;
    a->probe->done = true;
  };
  if (!probe.await(pa_context_get_server_info(probe.context, serverInfo, &answer)) ||
      answer.name.empty())
    return std::nullopt;

  auto sourceInfo = [](pa_context*, const pa_source_info* info, int eol, void* data) {
    auto* a = static_cast<SourceAnswer*>(data);
    if (info) {
      a->found = true;
      a->monitor = info->monitor_of_sink != PA_INVALID_INDEX;
    }
    if (eol) a->probe->done = true;
  };
  if (!probe.await(
          pa_context_get_source_info_by_name(probe.context, answer.name.c_str(), sourceInfo, &answer)) ||
      !answer.found || answer.monitor)
    return std::nullopt;
  return answer.name;
}

PulseAudioEngine::PulseAudioEngine(std::string applicationName)
    : applicationName_(std::move(applicationName)) {}

PulseAudioEngine::~PulseAudioEngine() { stop(); }

AudioFormat PulseAudioEngine::inputFormat() {
  auto source = defaultMicrophone(applicationName_);
  if (!source) return {0, 0};
  source_ = *source;
  return {kChannels, kRate};
}

void PulseAudioEngine::installTap(unsigned bufferFrames, AudioFormat format, TapBlock block) {
  std::lock_guard lock(tapMutex_);
  if (bufferFrames > 0) bufferFrames_ = bufferFrames;
  if (format.channelCount > 0 && format.sampleRate > 0) format_ = format;
  tap_ = std::move(block);
}

void PulseAudioEngine::removeTap() {
  std::lock_guard lock(tapMutex_);
  tap_ = nullptr;
}

Status PulseAudioEngine::start() {
  if (running_) return {};
  pa_sample_spec sampleSpec{PA_SAMPLE_S16LE, static_cast<uint32_t>(std::lround(format_.sampleRate)),
                            static_cast<uint8_t>(format_.channelCount)};
  if (!pa_sample_spec_valid(&sampleSpec)) return Error{"The microphone's audio format is not valid."};
  // Without a fragment size the server hands over audio in chunks of up to two seconds; a
  // tap buffer's worth keeps the recogniser close behind the speaker.
  pa_buffer_attr attributes{};
  attributes.maxlength = static_cast<uint32_t>(-1);
  attributes.tlength = static_cast<uint32_t>(-1);
  attributes.prebuf = static_cast<uint32_t>(-1);
  attributes.minreq = static_cast<uint32_t>(-1);
  attributes.fragsize = static_cast<uint32_t>(bufferFrames_ * pa_frame_size(&sampleSpec));
  int error = 0;
  stream_ = pa_simple_new(nullptr, applicationName_.c_str(), PA_STREAM_RECORD,
                          source_.empty() ? nullptr : source_.c_str(), "Dictation", &sampleSpec, nullptr,
                          &attributes, &error);
  if (!stream_) return Error{pa_strerror(error)};
  stopping_ = false;
  running_ = true;
  capturer_ = std::thread([this] { capture(); });
  return {};
}

void PulseAudioEngine::capture() {
  const unsigned channels = format_.channelCount;
  const size_t bytes = bufferFrames_ * channels * sizeof(std::int16_t);
  while (!stopping_) {
    AudioBuffer buffer;
    buffer.channelCount = channels;
    buffer.sampleRate = format_.sampleRate;
    buffer.samples.resize(static_cast<size_t>(bufferFrames_) * channels);
    int error = 0;
    // A server that goes away ends the capture; what was heard so far stays with the request.
    if (pa_simple_read(stream_, buffer.samples.data(), bytes, &error) < 0) return;
    std::lock_guard lock(tapMutex_);
    if (tap_) tap_(buffer);
  }
}

void PulseAudioEngine::stop() {
  stopping_ = true;
  if (capturer_.joinable()) capturer_.join();
  if (stream_) pa_simple_free(stream_);
  stream_ = nullptr;
  running_ = false;
}

}  // namespace zuvo::platform
