/*
 * Builds a test recording in four tool runs: espeak-ng speaks the text, sox makes it 16 kHz 16-bit
 * mono padded with 0.5 s either side, soxi measures it in seconds, and sox synthesises faint white
 * noise of that length and mixes it in.
 */
#include "phrases.h"

#include <stdexcept>

#include "process.h"

namespace zuvo::test {
namespace {

std::string tool(const std::vector<std::string>& argv) {
  auto outcome = run(argv);
  if (outcome.status != 0) throw std::runtime_error(argv[0] + " failed: " + outcome.err);
  return outcome.out;
}

}  // namespace

void speakPhrase(const std::string& text, const std::string& wavPath) {
  std::string voice = wavPath + ".voice.wav", padded = wavPath + ".padded.wav",
              noise = wavPath + ".noise.wav";
  tool({"/usr/bin/espeak-ng", "-v", "en-us+klatt3", "-s", "150", "-w", voice, text});
  tool({"/usr/bin/sox", voice, "-r", "16000", "-c", "1", "-b", "16", padded, "pad", "0.5", "0.5"});
  std::string seconds = tool({"/usr/bin/soxi", "-D", padded});
  // soxi ends its output with a line feed; sox needs the bare number.
  seconds = seconds.substr(0, seconds.find('\n'));
  tool({"/usr/bin/sox", "-n", "-r", "16000", "-c", "1", "-b", "16", noise, "synth", seconds,
        "whitenoise", "vol", "0.003"});
  tool({"/usr/bin/sox", "-m", padded, noise, wavPath});
}

}  // namespace zuvo::test
