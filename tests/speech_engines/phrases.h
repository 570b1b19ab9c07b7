// Spoken phrases made for a test: espeak-ng's voice with a light noise floor mixed in, since
// the decoder takes pure digital silence around synthetic speech badly.
#pragma once

#include <string>

namespace zuvo::test {

// Writes `text` spoken at 16 kHz mono to `wavPath`, with half a second of the noise floor
// before and after it.
void speakPhrase(const std::string& text, const std::string& wavPath);

}  // namespace zuvo::test
