// The command-line settings of zuvo-speech, fixed for the life of the process.
#pragma once

#include <string>

namespace zuvo::speech {

struct Options {
  std::string lang{};       // language tag for the recogniser; empty: the default recogniser
  bool interim = false;     // also write every changed partial transcript
  bool continuous = false;  // after a segment's final result, start the next one
};

// Never fails and writes nothing: whatever the command line holds, the run starts. Unknown
// words are skipped; the word after "--lang" is its value whatever it looks like.
Options parseOptions(int argc, const char* const* argv);

}  // namespace zuvo::speech
