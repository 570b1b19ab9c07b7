#include "speech/recognizer_choice.h"

#include <algorithm>
#include <vector>

namespace zuvo::speech {

namespace {

// The first piece between hyphens; a tag of hyphens only is its own language part, which
// then matches nothing.
std::string languagePart(const std::string& tag) {
  std::size_t start = tag.find_first_not_of('-');
  if (start == std::string::npos) return tag;
  std::size_t end = tag.find('-', start);
  return tag.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

}  // namespace

std::unique_ptr<platform::SpeechRecognizer> recognizer(const std::string& lang,
                                                       platform::SpeechService& service) {
  if (lang.empty()) return service.defaultRecognizer();

  std::string tag = lang;
  std::replace(tag.begin(), tag.end(), '_', '-');
  if (auto exact = service.recognizer(tag)) return exact;

  std::string language = languagePart(tag);
  // Byte order is code-point order for UTF-8, and it makes the choice the same on every
  // machine whatever order the service lists its locales in.
  std::vector<std::string> identifiers = service.supportedLocales();
  std::sort(identifiers.begin(), identifiers.end());
  // A separator must follow: a bare "en" locale never stands in for "en-XX".
  for (const std::string& id : identifiers) {
    if (id.starts_with(language + "-") || id.starts_with(language + "_")) {
      return service.recognizer(id);
    }
  }
  return nullptr;
}

}  // namespace zuvo::speech
