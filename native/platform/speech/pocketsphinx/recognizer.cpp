/*
 * Runs each recognition on its own worker thread. A PocketSphinxRequest is a queue of audio
 * buffers that the caller fills with append and closes with endAudio, and the task's worker drains
 * it with take. A model's single decoder lives in a DecoderSlot, shared by the recogniser and all
 * of its tasks. The slot loads the decoder on first use and lends it to one task at a time, so a
 * second task waits in borrow until giveBack. The worker down-mixes each buffer to mono and feeds
 * it to the decoder, reports changed partial hypotheses when the request asks for them, and ends
 * with one final result or one error through the handler, which cancel silences.
 */
#include "platform/speech/pocketsphinx/recognizer.h"

#include <algorithm>
#include <cmath>
#include <sstream>

namespace zuvo::platform {

std::vector<std::int16_t> monoSamples(const AudioBuffer& buffer) {
  // A buffer that is already mono is returned unchanged, and so is one with a channel count of
  // zero.
  if (buffer.channelCount <= 1) return buffer.samples;
  std::vector<std::int16_t> mono(buffer.frameCount());
  for (size_t frame = 0; frame < mono.size(); ++frame) {
    // The sum is kept in a long so that loud channels cannot overflow: 30000 and 20000 add up to
    // 50000 and average to 25000. The division truncates toward zero.
    long sum = 0;
    for (unsigned c = 0; c < buffer.channelCount; ++c)
      sum += buffer.samples[frame * buffer.channelCount + c];
    mono[frame] = static_cast<std::int16_t>(sum / static_cast<long>(buffer.channelCount));
  }
  return mono;
}

// --- request

void PocketSphinxRequest::append(const AudioBuffer& buffer) {
  {
    std::lock_guard lock(mutex_);
    // Buffers appended after endAudio are dropped without notice.
    if (ended_) return;
    queue_.push_back(buffer);
    // A buffer without a rate is still queued, but it adds nothing to the seconds still pending.
    if (buffer.sampleRate > 0)
      appendedSeconds_ += static_cast<double>(buffer.frameCount()) / buffer.sampleRate;
  }
  arrived_.notify_one();
}

void PocketSphinxRequest::endAudio() {
  {
    std::lock_guard lock(mutex_);
    ended_ = true;
  }
  arrived_.notify_one();
}

double PocketSphinxRequest::pendingSeconds() const {
  std::lock_guard lock(mutex_);
  return std::max(0.0, appendedSeconds_ - heardSeconds_);
}

void PocketSphinxRequest::heard(double seconds) {
  std::lock_guard lock(mutex_);
  heardSeconds_ += seconds;
}

PocketSphinxRequest::Next PocketSphinxRequest::take(std::vector<AudioBuffer>& out,
                                                    std::stop_token stop) {
  std::unique_lock lock(mutex_);
  // The wait returns false when stop is requested before the predicate holds. Queued audio always
  // comes out before the end is reported, because the end is reported only once the queue is
  // empty.
  if (!arrived_.wait(lock, stop, [&] { return !queue_.empty() || ended_; })) return Next::stopped;
  if (queue_.empty()) return Next::ended;
  out.assign(std::make_move_iterator(queue_.begin()), std::make_move_iterator(queue_.end()));
  queue_.clear();
  return Next::audio;
}

// --- decoder slot

bool DecoderSlot::loadLocked() {
  // The load is tried only once: after a failure the message is kept, and every later borrow fails
  // with it without reading the files again.
  if (!tried_) {
    tried_ = true;
    auto loaded = PocketSphinxDecoder::load(model_);
    if (loaded) decoder_ = std::move(*loaded);
    else loadError_ = loaded.error().words;
  }
  // While a task holds the decoder, decoder_ is null, so lent_ counts the model as loaded.
  return decoder_ != nullptr || lent_;
}

bool DecoderSlot::load() {
  std::lock_guard lock(mutex_);
  return loadLocked();
}

Result<std::unique_ptr<PocketSphinxDecoder>> DecoderSlot::borrow(std::stop_token stop) {
  std::unique_lock lock(mutex_);
  // A cancelled wait fails with ECANCELED, and run does not pass that failure on to the handler.
  if (!returned_.wait(lock, stop, [&] { return !lent_; })) return Error::withCode("stopped", ECANCELED);
  if (!loadLocked()) return Error{loadError_};
  lent_ = true;
  return std::move(decoder_);
}

void DecoderSlot::giveBack(std::unique_ptr<PocketSphinxDecoder> decoder) {
  {
    std::lock_guard lock(mutex_);
    decoder_ = std::move(decoder);
    lent_ = false;
  }
  // Every waiter wakes and checks lent_ again under the mutex; only one of them gets the decoder.
  returned_.notify_all();
}

// --- task

struct PocketSphinxTask::Work {
  std::shared_ptr<DecoderSlot> slot;
  std::shared_ptr<RecognitionRequest> request;
  // Held while the handler runs, so that once cancel returns no call is under way or begins.
  // Recursive: a handler may cancel its own task.
  std::recursive_mutex handlerMutex;
  ResultHandler handler;
  bool cancelled = false;

  void run(std::stop_token stop);
  void recognise(std::unique_ptr<PocketSphinxDecoder> decoder, PocketSphinxRequest& request,
                 std::stop_token stop);
  void deliver(std::optional<RecognitionResult> result, std::optional<RecognitionError> error);
};

PocketSphinxTask::PocketSphinxTask(std::shared_ptr<DecoderSlot> slot,
                                   std::shared_ptr<RecognitionRequest> request, ResultHandler handler)
    : work_(new Work{std::move(slot), std::move(request), {}, std::move(handler)}),
      worker_([work = work_](std::stop_token stop) { work->run(stop); }) {}

PocketSphinxTask::~PocketSphinxTask() {
  cancel();
  // A handler that drops the last reference to its own task ends up here on the worker.
  if (worker_.get_id() == std::this_thread::get_id()) worker_.detach();
  else if (worker_.joinable()) worker_.join();
}

void PocketSphinxTask::cancel() {
  {
    std::lock_guard lock(work_->handlerMutex);
    // Taking the mutex waits for a handler call that is already running, and after this deliver
    // calls nothing.
    work_->cancelled = true;
  }
  // The stop request wakes the waits in borrow and take.
  worker_.request_stop();
}

void PocketSphinxTask::Work::deliver(std::optional<RecognitionResult> result,
                                     std::optional<RecognitionError> error) {
  std::lock_guard lock(handlerMutex);
  if (!cancelled && handler) handler(std::move(result), std::move(error));
}

void PocketSphinxTask::Work::run(std::stop_token stop) {
  auto ours = std::dynamic_pointer_cast<PocketSphinxRequest>(request);
  if (!ours) {
    deliver(std::nullopt, RecognitionError{"This request was not made by this speech recogniser."});
    return;
  }
  auto decoder = slot->borrow(stop);
  if (!decoder) {
    if (!stop.stop_requested()) deliver(std::nullopt, RecognitionError{decoder.error().words});
    return;
  }
  recognise(std::move(*decoder), *ours, stop);
}

void PocketSphinxTask::Work::recognise(std::unique_ptr<PocketSphinxDecoder> borrowed,
                                       PocketSphinxRequest& request, std::stop_token stop) {
  // The decoder goes back before the last result is delivered, so that the next segment,
  // which that result may start, finds it free.
  struct Lend {
    DecoderSlot& slot;
    std::unique_ptr<PocketSphinxDecoder> decoder;
    void giveBack() {
      if (decoder) slot.giveBack(std::move(decoder));
    }
    ~Lend() { giveBack(); }
  } lend{*slot, std::move(borrowed)};
  PocketSphinxDecoder& decoder = *lend.decoder;
  auto fail = [&](std::string description) {
    lend.giveBack();
    deliver(std::nullopt, RecognitionError{std::move(description)});
  };

  if (Status started = decoder.startUtterance(); !started) return fail(started.error().words);
  std::string reported;
  std::vector<AudioBuffer> buffers;
  for (;;) {
    auto next = request.take(buffers, stop);
    // A stopped task delivers nothing; Lend returns the decoder with its utterance still open, and
    // the next startUtterance ends that utterance first.
    if (next == PocketSphinxRequest::Next::stopped) return;
    if (next == PocketSphinxRequest::Next::ended) break;
    for (const auto& buffer : buffers) {
      // The rates are compared after rounding, so 16000 and 15999.9 count as the same rate.
      if (std::lround(buffer.sampleRate) != std::lround(decoder.sampleRate())) {
        std::ostringstream message;
        message << "The speech model needs audio at " << std::lround(decoder.sampleRate())
                << " Hz, but it came at " << std::lround(buffer.sampleRate) << " Hz.";
        (void)decoder.endUtterance();
        return fail(message.str());
      }
      auto samples = monoSamples(buffer);
      if (Status processed = decoder.process(samples.data(), samples.size()); !processed) {
        (void)decoder.endUtterance();
        return fail(processed.error().words);
      }
      // This is counted per buffer, so pendingSeconds shrinks as the decoding catches up.
      request.heard(static_cast<double>(buffer.frameCount()) / buffer.sampleRate);
      if (stop.stop_requested()) return;
    }
    // The hypothesis is checked once for each batch that take returns, not once for each buffer.
    if (request.shouldReportPartialResults) {
      std::string text = decoder.hypothesis();
      // Words that fade out again are not news; the next words will be.
      if (!text.empty() && text != reported) {
        reported = text;
        deliver(RecognitionResult{false, text, {}}, std::nullopt);
      }
    }
  }
  auto words = decoder.endUtterance();
  if (!words) return fail(words.error().words);
  lend.giveBack();
  deliver(RecognitionResult{true, std::move(words->text), std::move(words->confidences)}, std::nullopt);
}

// --- recogniser

PocketSphinxRecognizer::PocketSphinxRecognizer(SpeechModel model)
    : identifier_(model.identifier), slot_(std::make_shared<DecoderSlot>(std::move(model))) {}

// The first call loads the model, so it can take a while. The answer is true while a task holds
// the decoder.
bool PocketSphinxRecognizer::isAvailable() { return slot_->load(); }

std::shared_ptr<RecognitionRequest> PocketSphinxRecognizer::makeRequest() {
  return std::make_shared<PocketSphinxRequest>();
}

std::shared_ptr<RecognitionTask> PocketSphinxRecognizer::recognitionTask(
    std::shared_ptr<RecognitionRequest> request, ResultHandler handler) {
  return std::make_shared<PocketSphinxTask>(slot_, std::move(request), std::move(handler));
}

}  // namespace zuvo::platform
