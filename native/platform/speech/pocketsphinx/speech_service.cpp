/*
 * Hands out PocketSphinx recognisers for the installed speech models, matched by locale
 * identifier, and passes authorisation requests on to the speech permission helper.
 */
#include "platform/speech/pocketsphinx/speech_service.h"

#include "platform/speech/permission.h"
#include "platform/speech/pocketsphinx/models.h"
#include "platform/speech/pocketsphinx/recognizer.h"

namespace zuvo::platform {

void PocketSphinxSpeechService::requestAuthorization(std::function<void(AuthorizationStatus)> handler) {
  requestSpeechPermission(std::move(handler));
}

std::unique_ptr<SpeechRecognizer> PocketSphinxSpeechService::recognizer(const std::string& identifier) {
  std::string wanted = localeIdentifier(identifier);
  // The first installed model whose identifier equals the normalised one wins; null when none
  // does.
  for (auto& model : installedSpeechModels())
    if (model.identifier == wanted) return std::make_unique<PocketSphinxRecognizer>(std::move(model));
  return nullptr;
}

std::unique_ptr<SpeechRecognizer> PocketSphinxSpeechService::defaultRecognizer() {
  std::string user = userLocaleIdentifier();
  if (auto exact = recognizer(user)) return exact;
  // An en-GB desktop without a British model is better served in American English than not
  // at all.
  std::string language = user.substr(0, user.find('-')) + "-";
  // Fallback by language: for en-GB, find('-') is 2, so the prefix is "en-", and the first
  // installed model starting with it, en-US say, is taken. An identifier with no '-' keeps its
  // whole text as the language.
  for (auto& model : installedSpeechModels())
    if (model.identifier.compare(0, language.size(), language) == 0)
      return std::make_unique<PocketSphinxRecognizer>(std::move(model));
  return nullptr;
}

std::vector<std::string> PocketSphinxSpeechService::supportedLocales() {
  std::vector<std::string> identifiers;
  for (const auto& model : installedSpeechModels()) identifiers.push_back(model.identifier);
  return identifiers;
}

}  // namespace zuvo::platform
