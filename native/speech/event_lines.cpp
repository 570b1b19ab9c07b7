#include "speech/event_lines.h"

#include <cmath>

#include "common/utf8.h"

namespace zuvo::speech {

// Texts from the recogniser and the audio engine are passed on as they come, but made valid
// UTF-8 first: a line that can't be serialised would be dropped whole, and with it a final
// transcript or the reason a run failed.

Json::Object event(std::string_view type) { return {{"type", type}}; }

Json::Object interimResult(std::string_view transcript) {
  return {{"type", "result"}, {"transcript", utf8Text(transcript)}, {"final", false}, {"confidence", 0}};
}

Json::Object finalResult(std::string_view transcript, double confidence) {
  if (!std::isfinite(confidence)) confidence = 0;  // the same reason: keep the transcript
  return {{"type", "result"},
          {"transcript", utf8Text(transcript)},
          {"final", true},
          {"confidence", confidence}};
}

Json::Object errorEvent(std::string_view code, std::string_view message) {
  return {{"type", "error"}, {"error", code}, {"message", utf8Text(message)}};
}

}  // namespace zuvo::speech
