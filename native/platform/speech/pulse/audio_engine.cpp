/*
 * Captures microphone audio from a PulseAudio server for a tap. defaultMicrophone finds a default
 * source that is not a monitor, and inputFormat keeps its name. start builds a loop, context and
 * record stream, then a capture thread dispatches that loop, cuts samples into tap buffers and
 * reports a lost source once. stop wakes and joins that thread before anything is freed.
 */
#include "platform/speech/pulse/audio_engine.h"

#include <pulse/pulseaudio.h>

#include <chrono>
#include <cmath>

namespace zuvo::platform {
namespace {

constexpr unsigned kRate = 16000;
constexpr unsigned kChannels = 1;

// How long a server may take to say whether it has a microphone. A healthy one answers in
// milliseconds; a wedged one must not hold up the run, whose control lines wait meanwhile.
constexpr auto kProbeTime = std::chrono::seconds(5);

// Waits for and handles the loop's next events; false on failure or when the time is up.
bool stepUntil(pa_mainloop* loop, std::chrono::steady_clock::time_point deadline) {
  // Microseconds are what pa_mainloop_prepare takes as its timeout; the five-second budget is
  // 5,000,000, within int.
  auto left =
      std::chrono::duration_cast<std::chrono::microseconds>(deadline - std::chrono::steady_clock::now());
  if (left.count() <= 0) return false;
  return pa_mainloop_prepare(loop, static_cast<int>(left.count())) >= 0 && pa_mainloop_poll(loop) >= 0 &&
         pa_mainloop_dispatch(loop) >= 0;
}

// A blocking conversation with the server over the asynchronous API: each step runs the
// loop until its answer is in, or the time is up.
struct Probe {
  pa_mainloop* loop = pa_mainloop_new();
  pa_context* context = nullptr;
  bool done = false;
  // One deadline for the whole probe: connecting and both queries share the five seconds.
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

  bool step() { return stepUntil(loop, deadline); }

  bool connect() {
    if (!context || pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
      return false;
    // State is checked before each step, so a context that is already ready needs no loop turn.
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
    // Also ends when the operation finishes without its callback marking it done; await then
    // reports failure.
    while (!done && pa_operation_get_state(operation) == PA_OPERATION_RUNNING)
      if (!step()) break;
    pa_operation_unref(operation);
    return done;
  }
};

// Filled in by the callbacks below, which are captureless lambdas so that they convert to the C
// callback type; they reach the probe through this struct.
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
    // Done even without info, so a reply with no default source ends the wait, and the empty name
    // then gives nothing.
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
    // Runs for each matching source and once more with eol set; only that last call ends the wait.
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
  // Zero frames or an incomplete format keeps the previous values, at first 1024 frames of one
  // channel at 16000 Hz.
  if (bufferFrames > 0) bufferFrames_ = bufferFrames;
  if (format.channelCount > 0 && format.sampleRate > 0) format_ = format;
  tap_ = std::move(block);
}

void PulseAudioEngine::removeTap() {
  std::lock_guard lock(tapMutex_);
  tap_ = nullptr;
}

void PulseAudioEngine::setInputLostHandler(InputLostBlock block) {
  std::lock_guard lock(tapMutex_);
  lost_ = std::move(block);
}

Status PulseAudioEngine::start() {
  if (running_) return {};
  // The stream asks for the tap's format, not the fixed one inputFormat reports.
  pa_sample_spec sampleSpec{PA_SAMPLE_S16LE, static_cast<uint32_t>(std::lround(format_.sampleRate)),
                            static_cast<uint8_t>(format_.channelCount)};
  if (!pa_sample_spec_valid(&sampleSpec)) return Error{"The microphone's audio format is not valid."};
  // The error is built before close tears everything down and nulls the handles for a later start.
  auto failed = [this](int error) {
    Error why{pa_strerror(error)};
    close();
    return why;
  };
  auto deadline = std::chrono::steady_clock::now() + kProbeTime;
  loop_ = pa_mainloop_new();
  if (loop_) context_ = pa_context_new(pa_mainloop_get_api(loop_), applicationName_.c_str());
  if (!context_) return failed(PA_ERR_INTERNAL);
  if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
    return failed(pa_context_errno(context_));
  for (pa_context_state_t state; (state = pa_context_get_state(context_)) != PA_CONTEXT_READY;) {
    if (!PA_CONTEXT_IS_GOOD(state)) return failed(pa_context_errno(context_));
    if (!stepUntil(loop_, deadline)) return failed(PA_ERR_TIMEOUT);
  }

  stream_ = pa_stream_new(context_, "Dictation", &sampleSpec, nullptr);
  if (!stream_) return failed(pa_context_errno(context_));
  // Without a fragment size the server hands over audio in chunks of up to two seconds; a
  // tap buffer's worth keeps the recogniser close behind the speaker.
  pa_buffer_attr attributes{};
  attributes.maxlength = static_cast<uint32_t>(-1);
  attributes.tlength = static_cast<uint32_t>(-1);
  attributes.prebuf = static_cast<uint32_t>(-1);
  attributes.minreq = static_cast<uint32_t>(-1);
  // With 1024 frames of mono 16-bit audio this is 2048 bytes, 64 ms at 16 kHz.
  attributes.fragsize = static_cast<uint32_t>(bufferFrames_ * pa_frame_size(&sampleSpec));
  if (pa_stream_connect_record(stream_, source_.empty() ? nullptr : source_.c_str(), &attributes,
                               PA_STREAM_ADJUST_LATENCY) < 0)
    return failed(pa_context_errno(context_));
  for (pa_stream_state_t state; (state = pa_stream_get_state(stream_)) != PA_STREAM_READY;) {
    if (!PA_STREAM_IS_GOOD(state)) return failed(pa_context_errno(context_));
    if (!stepUntil(loop_, deadline)) return failed(PA_ERR_TIMEOUT);
  }
  // Set only once the stream is ready, so no callback fires during the set-up loops above.
  pa_stream_set_read_callback(stream_, onReadable, this);
  pa_stream_set_moved_callback(stream_, onMoved, this);

  // Fresh state for each start: no leftover samples, starvation counted from now, no earlier loss
  // carried over.
  pending_.clear();
  lastAudio_ = std::chrono::steady_clock::now();
  sourceIsMonitor_ = false;
  lostReported_ = false;
  stopping_ = false;
  // Stays true after a loss ends the thread, until stop.
  running_ = true;
  capturer_ = std::thread([this] { capture(); });
  return {};
}

void PulseAudioEngine::onReadable(pa_stream* stream, size_t, void* self) {
  auto* engine = static_cast<PulseAudioEngine*>(self);
  while (pa_stream_readable_size(stream) > 0) {
    const void* data = nullptr;
    size_t bytes = 0;
    // Stops on an error or when nothing is left; every peek, hole or not, is followed by a drop.
    if (pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0) return;
    // No data with a length is a hole: audio the source never had, which is not audio heard.
    if (data) engine->deliver(data, bytes);
    pa_stream_drop(stream);
  }
}

// A server moves a stream whose source went away to another one. Another microphone serves;
// the monitor of an output would transcribe the speakers, so that counts as losing it.
void PulseAudioEngine::onMoved(pa_stream* stream, void* self) {
  auto* engine = static_cast<PulseAudioEngine*>(self);
  auto sourceInfo = [](pa_context*, const pa_source_info* info, int, void* data) {
    if (info && info->monitor_of_sink != PA_INVALID_INDEX)
      static_cast<PulseAudioEngine*>(data)->sourceIsMonitor_ = true;
  };
  // The answer comes later, from a dispatch on the capture thread; releasing the operation does
  // not cancel it, and capture sees the flag after that dispatch.
  if (auto* operation = pa_context_get_source_info_by_index(
          engine->context_, pa_stream_get_device_index(stream), sourceInfo, engine))
    pa_operation_unref(operation);
}

void PulseAudioEngine::deliver(const void* data, size_t bytes) {
  lastAudio_ = std::chrono::steady_clock::now();
  if (stopping_) return;
  const auto* samples = static_cast<const std::int16_t*>(data);
  pending_.insert(pending_.end(), samples, samples + bytes / sizeof(std::int16_t));
  const unsigned channels = format_.channelCount;
  // With 1024 frames and one channel, 2500 pending samples give two buffers; the last 452 wait for
  // the next delivery.
  const size_t wanted = static_cast<size_t>(bufferFrames_) * channels;
  size_t used = 0;
  for (; pending_.size() - used >= wanted; used += wanted) {
    AudioBuffer buffer;
    buffer.channelCount = channels;
    buffer.sampleRate = format_.sampleRate;
    buffer.samples.assign(pending_.begin() + static_cast<std::ptrdiff_t>(used),
                          pending_.begin() + static_cast<std::ptrdiff_t>(used + wanted));
    // Locked per buffer, so removeTap waits for at most one tap call.
    std::lock_guard lock(tapMutex_);
    if (tap_) tap_(buffer);
  }
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(used));
}

void PulseAudioEngine::lose() {
  // One report per start, and none while stopping.
  if (lostReported_ || stopping_) return;
  lostReported_ = true;
  std::lock_guard lock(tapMutex_);
  // lost_ runs with tapMutex_ held, so it must not call installTap, removeTap or
  // setInputLostHandler.
  if (lost_) lost_();
}

void PulseAudioEngine::capture() {
  // Short polls: stop's wake-up may come between two of them, and starvation is measured
  // between them too.
  constexpr int kPollMicroseconds = 100'000;
  // Each turn waits at most 100 ms, then checks for loss: a failed context or stream, a move onto
  // a monitor, or no audio for over kStarvedAfter.
  while (!stopping_) {
    if (pa_mainloop_prepare(loop_, kPollMicroseconds) < 0 || pa_mainloop_poll(loop_) < 0 ||
        pa_mainloop_dispatch(loop_) < 0)
      return lose();
    // A poll cut short by stop must not count as a loss.
    if (stopping_) return;
    if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context_)) ||
        !PA_STREAM_IS_GOOD(pa_stream_get_state(stream_)) || sourceIsMonitor_ ||
        std::chrono::steady_clock::now() - lastAudio_ > kStarvedAfter)
      return lose();
  }
}

void PulseAudioEngine::close() {
  if (stream_) {
    // Callbacks are cleared first so that nothing reaches this engine while the stream goes down;
    // nulled handles make a second close do nothing.
    pa_stream_set_read_callback(stream_, nullptr, nullptr);
    pa_stream_set_moved_callback(stream_, nullptr, nullptr);
    pa_stream_disconnect(stream_);
    pa_stream_unref(stream_);
    stream_ = nullptr;
  }
  if (context_) {
    pa_context_disconnect(context_);
    pa_context_unref(context_);
    context_ = nullptr;
  }
  if (loop_) {
    pa_mainloop_free(loop_);
    loop_ = nullptr;
  }
}

void PulseAudioEngine::stop() {
  // Set first, so deliver and lose go quiet and capture leaves at its next check; the join comes
  // before close frees the loop that thread runs.
  stopping_ = true;
  if (loop_) pa_mainloop_wakeup(loop_);
  if (capturer_.joinable()) capturer_.join();
  close();
  running_ = false;
}

}  // namespace zuvo::platform
