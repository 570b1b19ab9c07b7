// Which locales zuvo-speech can recognise: the model folders it finds, what it calls them,
// and which one serves the user's own language.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/speech/pocketsphinx/models.h"
#include "platform/speech/pocketsphinx/speech_service.h"
#include "process.h"
#include "recordings.h"

namespace zuvo::platform {
namespace {

namespace fs = std::filesystem;

// The locale's variables as given (null: unset) while the result lives.
test::ScopedEnv locale(const char* all, const char* messages, const char* lang) {
  // Only null becomes unset; "" stays a set, empty value, which the last UserLocale case needs.
  auto value = [](const char* v) { return v ? std::optional<std::string>(v) : std::nullopt; };
  return test::ScopedEnv(
      test::EnvChanges{{"LC_ALL", value(all)}, {"LC_MESSAGES", value(messages)}, {"LANG", value(lang)}});
}

// Folder names and requested identifiers in any case, with '-' or '_', come out as language
// lowercase, a four-letter script capitalised and the region uppercase; a numeric region is kept
// and empty stays empty.
TEST(LocaleIdentifier, WritesFolderNamesAndRequestsTheSameWay) {
  EXPECT_EQ(localeIdentifier("en-us"), "en-US");
  EXPECT_EQ(localeIdentifier("en_US"), "en-US");
  EXPECT_EQ(localeIdentifier("EN-us"), "en-US");
  EXPECT_EQ(localeIdentifier("de"), "de");
  EXPECT_EQ(localeIdentifier("zh_hant_tw"), "zh-Hant-TW");
  EXPECT_EQ(localeIdentifier("es-419"), "es-419");
  EXPECT_EQ(localeIdentifier(""), "");
}

TEST(UserLocale, FollowsTheFirstLocaleVariableThatIsSet) {
  struct Case {
    const char *all, *messages, *lang, *expected;
  } cases[] = {
      {nullptr, nullptr, nullptr, "en-US"},
      {nullptr, nullptr, "C", "en-US"},
      {nullptr, nullptr, "C.UTF-8", "en-US"},
      {nullptr, nullptr, "POSIX", "en-US"},
      {nullptr, nullptr, "de_DE.UTF-8@euro", "de-DE"},
      {nullptr, "fr_FR.UTF-8", "de_DE.UTF-8", "fr-FR"},
      {"pt_BR.UTF-8", "fr_FR.UTF-8", "de_DE.UTF-8", "pt-BR"},
      {"", "", "it_IT.UTF-8", "it-IT"},  // set but empty counts as not set
  };
  // Each case's ScopedEnv ends with its iteration, so its variables are undone before the next
  // case sets its own.
  for (const auto& c : cases) {
    auto env = locale(c.all, c.messages, c.lang);
    // The order is LC_ALL, then LC_MESSAGES, then LANG; C, C.UTF-8, POSIX or nothing set give
    // en-US, and the encoding and @modifier are dropped.
    EXPECT_EQ(userLocaleIdentifier(), c.expected)
        << (c.all ? c.all : "-") << " " << (c.messages ? c.messages : "-") << " "
        << (c.lang ? c.lang : "-");
  }
}

class InstalledModels : public ::testing::Test {
 protected:
  std::string root() const { return data / "zuvo/speech-models"; }
  test::TempDir data;
  PocketSphinxSpeechService service;
  // service is built before XDG_DATA_HOME is set and user folders are added after it, so these
  // tests show models being found when asked for, not when the service is built.
  test::ScopedEnv dataHome{"XDG_DATA_HOME", data.path()};
};

TEST_F(InstalledModels, TheSystemModelIsEnglishWithItsWordModelNotThePhoneModel) {
  // With no user folder, only the system model under ZUVO_TEST_MODEL_DIR is found.
  auto models = installedSpeechModels();
  ASSERT_EQ(models.size(), 1u);
  EXPECT_EQ(models[0].identifier, "en-US");
  EXPECT_EQ(models[0].acousticModel, fs::path(ZUVO_TEST_MODEL_DIR "/en-us/en-us"));
  EXPECT_EQ(models[0].languageModel.filename(), "en-us.lm.bin");
  EXPECT_EQ(models[0].dictionary.filename(), "cmudict-en-us.dict");
  EXPECT_EQ(service.supportedLocales(), std::vector<std::string>{"en-US"});
}

TEST_F(InstalledModels, AUserAddsALanguageByAddingAFolderAndHidesTheSystemsOwn) {
  test::addDigitsLocale(root(), "en-gb");
  test::addDigitsLocale(root(), "en-us");
  // Not a model: a part missing, and a stray file.
  test::addDigitsLocale(root(), "fr-fr");
  // Without its dictionary fr-fr is incomplete and is skipped; README is not a folder and is
  // skipped as well.
  fs::remove(fs::path(root()) / "fr-fr" / "digits.dic");
  test::writeFile(root() + "/README", "models go here\n");

  // The user's en-us replaces the system's en-US instead of adding a second entry.
  EXPECT_EQ(service.supportedLocales(), (std::vector<std::string>{"en-GB", "en-US"}));
  auto models = installedSpeechModels();
  ASSERT_EQ(models.size(), 2u);
  EXPECT_EQ(models[1].acousticModel, fs::path(root()) / "en-us" / "acoustic");
  EXPECT_EQ(service.recognizer("fr-FR"), nullptr);
}

TEST_F(InstalledModels, ARecogniserIsFoundHoweverTheIdentifierIsWritten) {
  test::addDigitsLocale(root(), "en-gb");
  for (const char* asked : {"en-GB", "en_GB", "en-gb"}) {
    auto recognizer = service.recognizer(asked);
    ASSERT_TRUE(recognizer) << asked;
    EXPECT_EQ(recognizer->localeIdentifier(), "en-GB");
  }
  // A bare language does not match a model that has a region.
  EXPECT_EQ(service.recognizer("en"), nullptr);
  EXPECT_EQ(service.recognizer("xx-YY"), nullptr);
  EXPECT_EQ(service.recognizer(""), nullptr);
}

TEST_F(InstalledModels, TheDefaultRecogniserFollowsTheUsersLanguage) {
  test::addDigitsLocale(root(), "en-gb");
  struct Case {
    const char* lang;
    const char* expected;  // null: none
  } cases[] = {
      {"C", "en-US"},
      {"en_US.UTF-8", "en-US"},
      {"en_GB.UTF-8", "en-GB"},
      // No Australian model: the first other region of English.
      {"en_AU.UTF-8", "en-GB"},
      // No German model at all: English is not what a German desktop asked for.
      {"de_DE.UTF-8", nullptr},
  };
  for (const auto& c : cases) {
    // Only LANG is set here; LC_ALL and LC_MESSAGES are unset.
    auto env = locale(nullptr, nullptr, c.lang);
    auto recognizer = service.defaultRecognizer();
    if (!c.expected) {
      EXPECT_EQ(recognizer, nullptr) << c.lang;
      continue;
    }
    ASSERT_TRUE(recognizer) << c.lang;
    EXPECT_EQ(recognizer->localeIdentifier(), c.expected) << c.lang;
  }
}

}  // namespace
}  // namespace zuvo::platform
