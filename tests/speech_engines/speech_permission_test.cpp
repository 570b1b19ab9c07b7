// Speech permission from the privacy store, and the question a user would be asked.
#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <thread>

#include "platform/speech/permission.h"
#include "process.h"

namespace zuvo::platform {
namespace {

// Only granted authorises; each other status maps to its namesake, except writeOnly, which maps to
// denied.
TEST(SpeechPermission, OnlyAGrantedAnswerAuthorises) {
  EXPECT_EQ(speechAuthorization(PrivacyStatus::granted), AuthorizationStatus::authorized);
  EXPECT_EQ(speechAuthorization(PrivacyStatus::denied), AuthorizationStatus::denied);
  EXPECT_EQ(speechAuthorization(PrivacyStatus::restricted), AuthorizationStatus::restricted);
  EXPECT_EQ(speechAuthorization(PrivacyStatus::notDetermined), AuthorizationStatus::notDetermined);
  EXPECT_EQ(speechAuthorization(PrivacyStatus::writeOnly), AuthorizationStatus::denied);
}

// The expected strings must match the embedded usage text exactly, word for word.
TEST(SpeechPermission, TheQuestionShowsTheEmbeddedUsageText) {
  PrivacyQuestion question = speechPermissionQuestion();
  EXPECT_EQ(question.summary, "Zuvo would like to recognise your speech.");
  EXPECT_EQ(question.detail, "Zuvo turns your speech into text on this Mac.");
}

TEST(SpeechPermission, ARecordedAnswerIsGivenWithoutAskingOnAnotherThread) {
  test::TempDir config;
  // Points the privacy store at a temporary folder, so the file written below is the one that is
  // read.
  test::ScopedEnv configHome("XDG_CONFIG_HOME", config.path());
  std::filesystem::create_directories(config / "zuvo");
  for (auto [word, expected] : {std::pair{"granted", AuthorizationStatus::authorized},
                                {"denied", AuthorizationStatus::denied}}) {
    // Another key comes before speech, so the answer must be taken from the speech line alone.
    test::writeFile(config / "zuvo/privacy", std::string("calendars=granted\nspeech=") + word + "\n");
    // A fresh promise on each pass; calling the callback twice would make set_value throw.
    std::promise<std::pair<AuthorizationStatus, std::thread::id>> answered;
    requestSpeechPermission([&](AuthorizationStatus status) {
      answered.set_value({status, std::this_thread::get_id()});
    });
    auto future = answered.get_future();
    ASSERT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    auto [status, thread] = future.get();
    EXPECT_EQ(status, expected) << word;
    // The answer must arrive on a thread other than the caller's, even though it is already
    // recorded.
    EXPECT_NE(thread, std::this_thread::get_id());
  }
}

}  // namespace
}  // namespace zuvo::platform
