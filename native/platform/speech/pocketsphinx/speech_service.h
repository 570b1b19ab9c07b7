// The speech service of zuvo-speech on Linux: recognisers for the installed PocketSphinx
// models, and speech-recognition permission from the privacy store.
#pragma once

#include <memory>

#include "platform/speech/speech.h"

namespace zuvo::platform {

class PocketSphinxSpeechService final : public SpeechService {
 public:
  // Settles on a thread of its own: the question may wait for the user.
  void requestAuthorization(std::function<void(AuthorizationStatus)> handler) override;
  // The user's locale (LC_ALL, LC_MESSAGES, LANG), or else another region of its language.
  std::unique_ptr<SpeechRecognizer> defaultRecognizer() override;
  // The model whose identifier is `localeIdentifier` once written as identifiers are
  // ("en_us" finds en-US); null when none is installed.
  std::unique_ptr<SpeechRecognizer> recognizer(const std::string& localeIdentifier) override;
  std::vector<std::string> supportedLocales() override;
};

}  // namespace zuvo::platform
