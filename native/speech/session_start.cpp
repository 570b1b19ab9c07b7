// The start of a run: permission first, then the recogniser, the microphone and capture. Each
// check that fails ends the run with its own error.

#include "speech/event_lines.h"
#include "speech/recognizer_choice.h"
#include "speech/session.h"
#include "speech/shared_request.h"

namespace zuvo::speech {

void Session::run() {
  // The answer comes on any thread. It holds the session strongly: the run cannot go on
  // without it.
  auto self = shared_from_this();
  platform::RunLoop& loop = platform.loop;
  platform.speech.requestAuthorization([self, &loop](platform::AuthorizationStatus status) {
    loop.async([self, status] {
      if (status == platform::AuthorizationStatus::authorized) {
        self->begin();
      } else {
        self->fail("not-allowed", "Speech recognition permission was not granted.");
      }
    });
  });
}

void Session::begin() {
  // A "stop" or "abort" that came while permission was being asked has ended the run already.
  if (finished) return;

  auto chosen = recognizer(options.lang, platform.speech);
  if (!chosen) return fail("language-not-supported", "No speech recogniser for " + options.lang + ".");
  if (!chosen->isAvailable()) return fail("network", "Speech recognition is not available right now.");
  speech = std::move(chosen);

  platform::AudioFormat format = platform.engine.inputFormat();
  if (format.channelCount == 0 || !(format.sampleRate > 0)) {
    return fail("audio-capture", "No microphone is available.");
  }
  platform.engine.installTap(1024, format, appendToCurrentRequest(request));
  std::weak_ptr<Session> weak = weak_from_this();
  platform::RunLoop& loop = platform.loop;
  platform.engine.setInputLostHandler([weak, &loop] {
    loop.async([weak] {
      if (auto session = weak.lock()) session->loseInput();
    });
  });
  platform.engine.prepare();
  if (auto started = platform.engine.start(); !started)
    return fail("audio-capture", started.error().words);

  write(event("start"));
  write(event("audiostart"));
  startSegment();

  // Counted in audio heard: a recogniser that fell behind has not yet heard all of it.
  armAudioTimer(&Session::noSpeechTimer, noSpeechSeconds, [](Session& session) {
    if (!session.heardSpeech) session.fail("no-speech", "No speech was detected.");
  });
}

}  // namespace zuvo::speech
