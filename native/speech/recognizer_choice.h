// Which recogniser serves a dictation's language: the exact language and region when there is
// one, otherwise the first supported region of the same language.
#pragma once

#include <memory>
#include <string>

#include "platform/speech/speech.h"

namespace zuvo::speech {

// lang as it came with --lang: "_" or "-" between the parts. Empty: the default recogniser.
// Null when nothing serves; nothing is cached, every call asks the service afresh.
std::unique_ptr<platform::SpeechRecognizer> recognizer(const std::string& lang,
                                                       platform::SpeechService& service);

}  // namespace zuvo::speech
