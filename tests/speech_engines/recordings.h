// Audio for the engine tests: pocketsphinx-testdata's human recordings, and the second locale
// that a user would add, made from its digits model.
#pragma once

#include <string>
#include <vector>

#include "platform/speech/speech.h"

namespace zuvo::test {

inline const std::string kTestData = "/usr/share/pocketsphinx/test/data";
// "go forward ten meters", 16 kHz mono 16-bit, no header.
inline const std::string kGoForward = kTestData + "/goforward.raw";
// Digits read by a speaker of the digits model's corpus.
inline const std::string kDigits = kTestData + "/tidigits/dhd.2934z.raw";

// A raw 16-bit recording cut into buffers of `frames` frames, as the microphone delivers them.
std::vector<platform::AudioBuffer> rawBuffers(const std::string& path, size_t frames = 1024,
                                              double sampleRate = 16000);

// Lays out a locale folder named `name` under `root` from the digits model, as a user adds
// one: its acoustic model folder, language model and dictionary.
void addDigitsLocale(const std::string& root, const std::string& name);

// Debian's en-us model, laid out as the locale folder `name` under `root` with links to its
// files, except that `file` (a path inside the model folder, such as "en-us/mdef") is a copy
// changed by `damage`. With `file` empty nothing is changed.
void addDamagedEnUsLocale(const std::string& root, const std::string& name, const std::string& file,
                          void (*damage)(std::string& bytes));
inline const std::string kEnUsModel = "/usr/share/pocketsphinx/model/en-us";

}  // namespace zuvo::test
