#include "speech/recognizer_choice.h"

#include <gtest/gtest.h>

#include "fakes.h"

namespace zuvo::test {
namespace {

struct Case {
  const char* lang;
  std::set<std::string> servable;  // accepted besides the supported identifiers
  const char* chosen;              // the answer's locale, or nullptr for none
};

// Listed out of order on purpose: the choice must not depend on the service's order.
const std::vector<std::string> kSupported = {"pt-PT", "en-US", "zh_TW", "en-GB", "en",
                                             "fr-FR", "pt-BR", "en-AU", "Fr-CA", "de_DE"};

TEST(RecognizerChoice, ExactTagFirstThenTheFirstSortedRegionOfTheLanguage) {
  const Case cases[] = {
      {"en_GB", {}, "en-GB"},  // "_" is tried as "-"
      {"en-GB", {}, "en-GB"},
      {"pt", {}, "pt-BR"},          // pt-BR sorts before pt-PT
      {"en-XX", {}, "en-AU"},       // the first "en-" identifier; bare "en" never passes
      {"zh-Hant-TW", {}, "zh_TW"},  // language part zh; "_" separators pass too
      {"de", {}, "de_DE"},
      {"-fr", {}, "fr-FR"},    // empty pieces are dropped; "Fr-CA" is another case
      {"---", {}, nullptr},    // hyphens only: their own language part
      {"EN-us", {}, nullptr},  // case-sensitive: EN matches no identifier
      {"fr", {}, "fr-FR"},
      {"ja-JP", {}, nullptr},
      {" ", {}, nullptr},    // not empty, not trimmed
      {"es", {"es"}, "es"},  // whatever the exact attempt accepts
      {"it_CH", {"it-CH"}, "it-CH"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lang);
    FakeService service;
    service.supported = kSupported;
    // Every supported identifier gets a recogniser, as installed models do, and so does
    // what the case adds.
    service.servable = c.servable;
    service.servable.insert(kSupported.begin(), kSupported.end());
    auto chosen = speech::recognizer(c.lang, service);
    if (c.chosen) {
      ASSERT_TRUE(chosen);
      EXPECT_EQ(chosen->localeIdentifier(), c.chosen);
    } else {
      EXPECT_FALSE(chosen);
    }
    EXPECT_FALSE(service.askedForDefault());
  }
}

TEST(RecognizerChoice, ExactAttemptUsesTheNormalisedTagAndSkipsTheList) {
  FakeService service;
  service.supported = kSupported;
  service.servable = {"en-GB"};
  auto chosen = speech::recognizer("en_GB", service);
  ASSERT_TRUE(chosen);
  EXPECT_EQ(service.asked(), std::vector<std::string>{"en-GB"});
  EXPECT_EQ(service.listings(), 0);
}

TEST(RecognizerChoice, AFallbackThePlatformRefusesGivesNone) {
  FakeService service;
  service.supported = {"pt-BR", "pt-PT"};
  service.servable = {"pt-PT"};  // pt-BR listed but gives no recogniser
  EXPECT_FALSE(speech::recognizer("pt", service));
  EXPECT_EQ(service.asked(), (std::vector<std::string>{"pt", "pt-BR"}));  // no further walk
}

TEST(RecognizerChoice, EmptyLangIsTheDefaultRecogniserWithoutConsultingTheList) {
  FakeService service;
  service.defaultLocale = "de-DE";
  auto chosen = speech::recognizer("", service);
  ASSERT_TRUE(chosen);
  EXPECT_EQ(chosen->localeIdentifier(), "de-DE");
  EXPECT_EQ(service.listings(), 0);
  EXPECT_TRUE(service.asked().empty());
  service.defaultLocale.reset();
  EXPECT_FALSE(speech::recognizer("", service));
}

}  // namespace
}  // namespace zuvo::test
