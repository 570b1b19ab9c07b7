#include "speech/session.h"

#include <utility>

#include "speech/event_lines.h"

namespace zuvo::speech {

std::shared_ptr<Session> Session::make(Options options, Platform platform) {
  return std::shared_ptr<Session>(new Session(std::move(options), std::move(platform)));
}

Session::Session(Options options, Platform platform)
    : options(std::move(options)), platform(std::move(platform)) {}

const char* const kInputLostMessage = "The microphone was lost.";

void Session::write(Json::Object event) { platform.emit(event); }

void Session::armAudioTimer(TimerSlot slot, double seconds, std::function<void(Session&)> fire) {
  // A recogniser up to one capture buffer behind is keeping up.
  constexpr double kSlack = 0.1;
  double behindAtStart = request->pendingSeconds();
  std::weak_ptr<Session> weak = weak_from_this();
  this->*slot =
      platform.loop.schedule(seconds, [weak, slot, behindAtStart, fire = std::move(fire)]() mutable {
        auto session = weak.lock();
        if (!session) return;
        // Of the time gone by, this much audio is still waiting for the recogniser: the span
        // of audio heard is short by that much.
        double fellBehind = session->request->pendingSeconds() - behindAtStart;
        if (fellBehind > kSlack) return session->armAudioTimer(slot, fellBehind, std::move(fire));
        fire(*session);
      });
}

void Session::stop() {
  if (finished) return;
  stopping = true;
  if (!lastText.empty()) {
    // The recogniser answers with the segment's final result (or an error), and the segment's
    // end sees `stopping` and finishes.
    request->endAudio();
    return;
  }
  finish();
}

void Session::abort() {
  if (finished) return;
  if (task) task->cancel();
  errorWritten = true;
  write(errorEvent("aborted", "Recognition was aborted."));
  finish();
}

void Session::fail(std::string_view code, std::string_view message) {
  if (finished || errorWritten) return;  // a run reports at most one error
  errorWritten = true;
  write(errorEvent(code, message));
  finish();
}

void Session::loseInput() {
  // After "stop" the run ends with the final result on its way; the microphone is done with.
  if (finished || inputLost || stopping) return;
  inputLost = true;
  // Words already heard still reach a final result: a pending transcript is ended as "stop"
  // ends it, and a segment whose audio has ended is waited for. The error follows it.
  if (!lastText.empty() || request->audioEnded()) {
    stopping = true;
    request->endAudio();
    return;
  }
  fail("audio-capture", kInputLostMessage);
}

void Session::finish() {
  if (finished) return;
  if (inputLost && !errorWritten) {
    errorWritten = true;
    write(errorEvent("audio-capture", kInputLostMessage));
  }
  finished = true;
  if (silenceTimer) silenceTimer->invalidate();
  if (noSpeechTimer) noSpeechTimer->invalidate();
  if (task) task->cancel();
  // An engine that never started (or failed to) has nothing to stop and no tap worth removing.
  if (platform.engine.isRunning()) {
    platform.engine.stop();
    platform.engine.removeTap();
  }
  if (heardSpeech) write(event("speechend"));
  write(event("audioend"));
  write(event("end"));
  platform.exit();
}

}  // namespace zuvo::speech
