#include "speech/session.h"

#include <utility>

#include "speech/event_lines.h"

namespace zuvo::speech {

std::shared_ptr<Session> Session::make(Options options, Platform platform) {
  return std::shared_ptr<Session>(new Session(std::move(options), std::move(platform)));
}

Session::Session(Options options, Platform platform)
    : options(std::move(options)), platform(std::move(platform)) {}

void Session::write(Json::Object event) { platform.emit(event); }

void Session::stop() {
  if (finished) return;
  stopping = true;
  if (!lastText.empty()) {
    // The recogniser answers with the segment's final result (or an error), and the segment's
    // end sees `stopping` and finishes.
    if (auto current = request->get()) current->endAudio();
    return;
  }
  finish();
}

void Session::abort() {
  if (finished) return;
  if (task) task->cancel();
  write(errorEvent("aborted", "Recognition was aborted."));
  finish();
}

void Session::fail(std::string_view code, std::string_view message) {
  if (finished) return;  // a run reports at most one error
  write(errorEvent(code, message));
  finish();
}

void Session::finish() {
  if (finished) return;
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
