// The privacy answers file: its reading, its line editing, and recording without losses.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "platform/privacy/privacy.h"
#include "platform/privacy/answer_lines.h"
#include "process.h"

using namespace zuvo::platform;
using zuvo::test::TempDir;

namespace {

// Creates the parent folders before writing, so a test can place the answers file under a config
// home that has no zuvo folder yet.
void put(const std::string& path, const std::string& content) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  zuvo::test::writeFile(path, content);
}

// Points XDG_CONFIG_HOME at a fresh temporary folder for the object's lifetime, so privacyStatus
// and recordPrivacy use it; the destructor unsets the variable instead of restoring an earlier
// value, and dir outlives both.
struct ConfigHome {
  TempDir dir;
  ConfigHome() { setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1); }
  ~ConfigHome() { unsetenv("XDG_CONFIG_HOME"); }
  std::string file() const { return dir / "zuvo/privacy"; }
};

}  // namespace

TEST(PrivacyLines, ReadsTheLastLineOfTheServiceAndIgnoresComments) {
  std::string text =
      "# answers\n"
      "calendars = denied\n"
      "speech=granted\r\n"
      "#calendars=granted\n"
      "calendarsX=granted\n"
      "calendars=writeOnly";
  // Of the lines starting with calendars, the commented one and calendarsX are skipped; the last,
  // with no final newline, wins over the spaced line before it.
  EXPECT_EQ(privacyLineValue(text, "calendars"), "writeOnly");
  // The carriage return of the CRLF ending is not part of the value.
  EXPECT_EQ(privacyLineValue(text, "speech"), "granted");
  EXPECT_EQ(privacyLineValue(text, "microphone"), std::nullopt);
}

TEST(PrivacyLines, ReplacingKeepsOtherLinesAndLeavesOneLineForTheService) {
  std::string text = "# mine\nspeech=denied\ncalendars=denied\nfoo\ncalendars=restricted\n";
  // The first calendars line is rewritten in place and the later duplicate dropped, while the
  // comment and the malformed foo line stay where they were.
  EXPECT_EQ(withPrivacyLine(text, "calendars", "granted"),
            "# mine\nspeech=denied\ncalendars=granted\nfoo\n");
  // Input without a final newline gets one before the appended line, and the result ends in a
  // newline.
  EXPECT_EQ(withPrivacyLine("speech=denied", "calendars", "granted"),
            "speech=denied\ncalendars=granted\n");
}

TEST(PrivacyStatusTest, WordsMapBothWaysAndUnknownWordsCloseAccess) {
  for (auto s : {PrivacyStatus::notDetermined, PrivacyStatus::restricted, PrivacyStatus::denied,
                 PrivacyStatus::granted, PrivacyStatus::writeOnly})
    EXPECT_EQ(privacyStatusFromWord(privacyWord(s)), s);
  // Matching is case-sensitive, and any word outside the five maps to denied, not notDetermined.
  EXPECT_EQ(privacyStatusFromWord("Granted"), PrivacyStatus::denied);
  EXPECT_EQ(privacyStatusFromWord("yes"), PrivacyStatus::denied);
}

TEST(PrivacyStatusTest, MissingFileOrLineIsNotDetermined) {
  ConfigHome home;
  EXPECT_EQ(privacyStatus("calendars"), PrivacyStatus::notDetermined);
  put(home.dir / "zuvo/privacy", "speech=granted\n");
  EXPECT_EQ(privacyStatus("calendars"), PrivacyStatus::notDetermined);
  EXPECT_EQ(privacyStatus("speech"), PrivacyStatus::granted);
}

TEST(PrivacyStatusTest, FallsBackToTheHomeConfigFolder) {
  TempDir home;
  const char* old = std::getenv("HOME");
  // Copied because the string getenv returned may not stay valid once setenv changes HOME.
  std::string saved = old ? old : "";
  setenv("HOME", home.path().c_str(), 1);
  unsetenv("XDG_CONFIG_HOME");
  // With XDG_CONFIG_HOME unset, the path is built from HOME/.config.
  EXPECT_EQ(privacyFile(), home / ".config/zuvo/privacy");
  setenv("XDG_CONFIG_HOME", "relative/dir", 1);  // not absolute: to be ignored
  EXPECT_EQ(privacyFile(), home / ".config/zuvo/privacy");
  unsetenv("XDG_CONFIG_HOME");
  setenv("HOME", saved.c_str(), 1);
}

TEST(PrivacyRecord, CreatesTheFileAndKeepsOtherServices) {
  ConfigHome home;
  ASSERT_TRUE(recordPrivacy("speech", PrivacyStatus::denied));
  ASSERT_TRUE(recordPrivacy("calendars", PrivacyStatus::granted));
  EXPECT_EQ(privacyStatus("speech"), PrivacyStatus::denied);
  EXPECT_EQ(privacyStatus("calendars"), PrivacyStatus::granted);
  // Answers are appended in the order they were recorded, each ending in a newline.
  EXPECT_EQ(zuvo::test::readFile(home.file()), "speech=denied\ncalendars=granted\n");
}

// Twelve processes record different services at once; an answer is lost if any writer rewrites the
// file from a copy it read before another writer's line was added.
TEST(PrivacyRecord, ConcurrentWritersLoseNoAnswer) {
  ConfigHome home;
  constexpr int kWriters = 12;
  std::vector<pid_t> children;
  for (int i = 0; i < kWriters; ++i) {
    pid_t pid = fork();
    // _exit skips the atexit handlers and stdio flushing inherited from the test process, and the
    // exit code carries the child's result.
    if (pid == 0) _exit(recordPrivacy("service" + std::to_string(i), PrivacyStatus::granted) ? 0 : 1);
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  for (int i = 0; i < kWriters; ++i)
    EXPECT_EQ(privacyStatus("service" + std::to_string(i)), PrivacyStatus::granted) << i;
}

TEST(PrivacyAsk, AnAnswerOnRecordIsReturnedWithoutAsking) {
  ConfigHome home;
  put(home.file(), "calendars=restricted\n");
  // No terminal or bus is consulted: the call returns at once with the recorded word.
  EXPECT_EQ(askPrivacy("calendars", {"Zuvo would like to access your calendars.", "why"}),
            PrivacyStatus::restricted);
}

TEST(PrivacyFile, AnAnswerAfterMegabytesOfOtherLinesIsReadAndRewritten) {
  ConfigHome home;
  std::string comments;
  for (int i = 0; i < 40000; ++i) comments += "# a comment line to make the file large, number " + std::to_string(i) + "\n";
  std::string longLine(200000, 'x');  // one line longer than any answer
  put(home.file(), comments + longLine + "\nspeech=granted\n" + longLine + "=granted\n");
  // The 40000 comment lines come to 2,148,890 bytes, above the 2,097,152 that 2u << 20 gives.
  ASSERT_GT(comments.size(), 2u << 20);
  EXPECT_EQ(privacyStatus("speech"), PrivacyStatus::granted);
  EXPECT_EQ(privacyStatus("calendars"), PrivacyStatus::notDetermined);
  // Though the file holds longLine=granted, that service reads as no answer; the rewrite below
  // still keeps that line byte for byte.
  EXPECT_EQ(privacyStatus(longLine), PrivacyStatus::notDetermined);
  ASSERT_TRUE(recordPrivacy("calendars", PrivacyStatus::granted));
  EXPECT_EQ(privacyStatus("calendars"), PrivacyStatus::granted);
  EXPECT_EQ(zuvo::test::readFile(home.file()),
            comments + longLine + "\nspeech=granted\n" + longLine + "=granted\ncalendars=granted\n");
}

TEST(PrivacyFile, ARecordIsWrittenThroughSymbolicLinksToTheirTarget) {
  ConfigHome home;
  put(home.dir / "dotfiles/zuvo-privacy", "# mine\nspeech=denied\n");
  std::filesystem::create_directories(home.dir / "zuvo");
  // A relative link to a relative link, as dotfile managers make them.
  ASSERT_EQ(symlink("../dotfiles/middle", home.file().c_str()), 0);
  // middle is resolved relative to dotfiles, so the chain ends at dotfiles/zuvo-privacy; the first
  // link may be made before the one it points to exists.
  ASSERT_EQ(symlink("zuvo-privacy", (home.dir / "dotfiles/middle").c_str()), 0);
  ASSERT_TRUE(recordPrivacy("calendars", PrivacyStatus::granted));
  EXPECT_TRUE(std::filesystem::is_symlink(home.file()));
  EXPECT_TRUE(std::filesystem::is_symlink(home.dir / "dotfiles/middle"));
  // The target gains the line, and the chain of links is left as it was.
  EXPECT_EQ(zuvo::test::readFile(home.dir / "dotfiles/zuvo-privacy"), "# mine\nspeech=denied\ncalendars=granted\n");
  EXPECT_EQ(privacyStatus("calendars"), PrivacyStatus::granted);
  // A link whose target is not there yet: the target is created.
  ConfigHome other;
  std::filesystem::create_directories(other.dir / "zuvo");
  std::filesystem::create_directories(other.dir / "dotfiles");
  // An absolute link to a file not yet there: the record must create the target and leave the link
  // in place.
  ASSERT_EQ(symlink((other.dir / "dotfiles/privacy").c_str(), other.file().c_str()), 0);
  ASSERT_TRUE(recordPrivacy("speech", PrivacyStatus::denied));
  EXPECT_TRUE(std::filesystem::is_symlink(other.file()));
  EXPECT_EQ(zuvo::test::readFile(other.dir / "dotfiles/privacy"), "speech=denied\n");
}

TEST(PrivacyFile, WhatIsNotARegularFileReadsAsNoAnswerWithoutHanging) {
  ConfigHome home;
  std::filesystem::create_directories(home.dir / "zuvo");
  // Opening a FIFO for reading blocks until a writer appears, so a read must not open it as it
  // would a file.
  ASSERT_EQ(mkfifo(home.file().c_str(), 0600), 0);
  EXPECT_EQ(privacyStatus("calendars"), PrivacyStatus::notDetermined);
  EXPECT_FALSE(recordPrivacy("calendars", PrivacyStatus::granted));
  std::filesystem::remove(home.file());
  // /dev/zero never ends, so reading it through the link must not run on without bound.
  ASSERT_EQ(symlink("/dev/zero", home.file().c_str()), 0);
  EXPECT_EQ(privacyStatus("calendars"), PrivacyStatus::notDetermined);
  EXPECT_FALSE(recordPrivacy("calendars", PrivacyStatus::granted));
}
