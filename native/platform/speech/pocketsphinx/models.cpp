/*
 * Finds the installed speech models. speechModelRoots lists the user's data folder before the
 * build-time model folder, and installedSpeechModels walks each root's subfolders in name order,
 * asks speechModelIn to put a model together from each, and keeps the first model found for each
 * identifier. speechModelIn takes the acoustic model from the folder itself, or else from its
 * first subfolder by name that holds an mdef file, and takes the first matching language model and
 * dictionary files by sorted name. localeIdentifier normalises folder names and requested locales
 * the same way, so the two can be compared.
 */
#include "platform/speech/pocketsphinx/models.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <map>
#include <system_error>

#include "platform/core/xdg_dirs.h"

namespace zuvo::platform {
namespace fs = std::filesystem;
namespace {

bool endsWith(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The entries of a folder sorted by name, so that a choice among several candidates does not
// depend on the order the file system lists them in.
std::vector<fs::path> sortedEntries(const fs::path& folder) {
  std::vector<fs::path> entries;
  std::error_code ec;
  // Passing an error code means the listing never throws: a missing or unreadable folder, or an
  // error partway through, just ends the list with what was read so far, which may be nothing.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    entries.push_back(it->path());
  std::sort(entries.begin(), entries.end());
  return entries;
}

bool isFile(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);  // follows symbolic links
}

bool isAcousticModel(const fs::path& folder) { return isFile(folder / "mdef"); }

// Phone-loop models (en-us-phone.lm.bin) sit beside the word model but recognise phonemes,
// not words.
bool isWordLanguageModel(const fs::path& p) {
  std::string name = lower(p.filename().string());
  // Names are compared in lower case, so "EN-US.LM.BIN" also matches, and the ".dmp" test already
  // covers ".lm.dmp".
  bool lm = endsWith(name, ".lm.bin") || endsWith(name, ".lm") || endsWith(name, ".lm.dmp") ||
            endsWith(name, ".dmp");
  return lm && name.find("phone") == std::string::npos;
}

bool isDictionary(const fs::path& p) {
  std::string name = lower(p.filename().string());
  return endsWith(name, ".dict") || endsWith(name, ".dic");
}

std::string environment(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

}  // namespace

std::vector<fs::path> speechModelRoots() {
  std::vector<fs::path> roots;
  std::string dataHome = xdgHome("XDG_DATA_HOME", ".local/share");
  if (!dataHome.empty()) roots.push_back(fs::path(dataHome) / "zuvo" / "speech-models");
  roots.push_back(ZUVO_POCKETSPHINX_MODEL_DIR);
  return roots;
}

std::optional<SpeechModel> speechModelIn(const fs::path& folder) {
  SpeechModel model;
  model.identifier = localeIdentifier(folder.filename().string());
  // A folder holding its own mdef is the acoustic model itself, and the loop below then never
  // replaces it with a subfolder.
  if (isAcousticModel(folder)) model.acousticModel = folder;
  for (const auto& entry : sortedEntries(folder)) {
    std::error_code ec;
    if (fs::is_directory(entry, ec)) {
      if (model.acousticModel.empty() && isAcousticModel(entry)) model.acousticModel = entry;
    } else if (isFile(entry)) {
      if (model.languageModel.empty() && isWordLanguageModel(entry)) model.languageModel = entry;
      if (model.dictionary.empty() && isDictionary(entry)) model.dictionary = entry;
    }
  }
  if (model.identifier.empty() || model.acousticModel.empty() || model.languageModel.empty() ||
      model.dictionary.empty())
    return std::nullopt;
  return model;
}

std::vector<SpeechModel> installedSpeechModels() {
  std::map<std::string, SpeechModel> byIdentifier;
  for (const auto& root : speechModelRoots()) {
    for (const auto& folder : sortedEntries(root)) {
      std::error_code ec;
      if (!fs::is_directory(folder, ec)) continue;
      // try_emplace ignores later models with an identifier already taken: the user's root is
      // walked first, so a user's "en-us" hides the system's "en_us", and within one root the
      // folder that sorts first wins.
      if (auto model = speechModelIn(folder)) byIdentifier.try_emplace(model->identifier, *model);
    }
  }
  std::vector<SpeechModel> models;
  // std::map iterates in key order, which gives the result sorted by identifier.
  for (auto& [identifier, model] : byIdentifier) models.push_back(std::move(model));
  return models;
}

std::string localeIdentifier(std::string_view name) {
  std::string out;
  size_t start = 0;
  bool first = true;
  // The "<=" lets a trailing separator produce an empty last part: "en_" gives "en-". A name such
  // as "zh_hant_tw" becomes "zh-Hant-TW", and parts of other lengths stay as written, so "es_419"
  // gives "es-419".
  while (start <= name.size()) {
    size_t end = name.find_first_of("-_", start);
    if (end == std::string_view::npos) end = name.size();
    std::string part(name.substr(start, end - start));
    if (first) {
      part = lower(part);
    } else if (part.size() == 4 && std::all_of(part.begin(), part.end(),
                                               [](unsigned char c) { return std::isalpha(c) != 0; })) {
      part = lower(part);
      part[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(part[0])));
    } else if (part.size() == 2) {
      for (char& c : part) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    if (!first) out += '-';
    out += part;
    first = false;
    start = end + 1;
  }
  return out;
}

std::string userLocaleIdentifier() {
  std::string locale;
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    locale = environment(name);
    if (!locale.empty()) break;
  }
  // When neither "." nor "@" occurs, find_first_of returns npos and substr keeps the whole string.
  locale = locale.substr(0, locale.find_first_of(".@"));
  if (locale.empty() || locale == "C" || locale == "POSIX") return "en-US";
  return localeIdentifier(locale);
}

}  // namespace zuvo::platform
