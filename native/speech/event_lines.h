// The event lines of zuvo-speech: every one carries "type"; "result" and "error" carry more.
#pragma once

#include <string_view>

#include "common/result_line.h"

namespace zuvo::speech {

// "start", "audiostart", "speechstart", "speechend", "audioend", "end".
Json::Object event(std::string_view type);

// An interim result carries the integer confidence 0; a final one its mean confidence.
Json::Object interimResult(std::string_view transcript);
Json::Object finalResult(std::string_view transcript, double confidence);

Json::Object errorEvent(std::string_view code, std::string_view message);

}  // namespace zuvo::speech
