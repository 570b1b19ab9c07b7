// The speech models installed for PocketSphinx: one folder per locale, each holding an
// acoustic model, a language model and a pronunciation dictionary. A user adds a language by
// adding a folder under $XDG_DATA_HOME/zuvo/speech-models/; the models that Debian's
// pocketsphinx packages install come after those.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zuvo::platform {

struct SpeechModel {
  std::string identifier;               // "en-US"
  std::filesystem::path acousticModel;  // a folder holding mdef, means, variances, ...
  std::filesystem::path languageModel;  // an n-gram model file
  std::filesystem::path dictionary;     // words and their pronunciations
};

// The folders searched for locale folders, the user's first.
std::vector<std::filesystem::path> speechModelRoots();

// The complete models under the roots, one per identifier (a user's folder hides the
// system's folder of the same locale), sorted by identifier.
std::vector<SpeechModel> installedSpeechModels();

// The model held by one locale folder, or nothing when one of its three parts is missing.
std::optional<SpeechModel> speechModelIn(const std::filesystem::path& folder);

// A locale folder's name or a requested locale as an identifier: "_" becomes "-", the
// language is lower case, a four-letter script title case, a region upper case. "en-us" and
// "en_US" are both "en-US".
std::string localeIdentifier(std::string_view name);

// The user's language as an identifier, from the first of LC_ALL, LC_MESSAGES and LANG that
// is set and not empty, without its codeset and modifier ("de_DE.UTF-8@euro" is "de-DE").
// None of them, C and POSIX all mean "en-US".
std::string userLocaleIdentifier();

}  // namespace zuvo::platform
