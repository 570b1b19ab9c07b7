// zuvo-speech: one dictation run, recognised by PocketSphinx from the PulseAudio microphone.
#include "platform/core/info_plist.h"
#include "platform/speech/pocketsphinx/speech_service.h"
#include "platform/speech/pulse/audio_engine.h"
#include "platform/speech/run_loop.h"
#include "speech/entry.h"

int main(int argc, char** argv) {
  // Building these touches no file, server or model: that waits for the run to need it.
  zuvo::platform::PocketSphinxSpeechService speech;
  zuvo::platform::PulseAudioEngine engine(
      zuvo::platform::infoPlistValue("CFBundleName").value_or("zuvo-speech"));
  zuvo::platform::RunLoop loop;
  return zuvo::speech::main(argc, argv, speech, engine, loop);
}
