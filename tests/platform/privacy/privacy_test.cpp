// The privacy answers file: its reading, its line editing, and recording without losses.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "platform/privacy/answer_lines.h"
#include "platform/privacy/privacy.h"
#include "process.h"

using namespace zuvo::platform;
using zuvo::test::TempDir;

namespace {

// Parent folders are created first, so a file can be put under a config home that has no zuvo
// folder yet.
void put(const std::string& path, const std::string& content) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  zuvo::test::writeFile(path, content);
}

// dir is declared before env, so the folder exists when XDG_CONFIG_HOME is pointed at it.
struct ConfigHome {
  TempDir dir;
  zuvo::test::ScopedEnv env{{{"XDG_CONFIG_HOME", dir.path()}}};
  std::string file() const { return dir / "zuvo/privacy"; }
};

// lstat describes a symbolic link itself rather than its target, which the S_ISLNK checks below
// rely on. On failure the test fails, and a zeroed struct is returned.
struct stat statOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
  return st;
}

// Root running a helper with a configuration folder that an ordinary user controls (sudo -E,
// su -m): the folder <dir>/config belongs to "nobody", <dir> itself to root, open to all.
struct OtherUsersConfig {
  TempDir dir;
  zuvo::test::ScopedEnv env{{{"XDG_CONFIG_HOME", dir / "config"}}};
  uid_t uid = 0;
  gid_t gid = 0;
  // Throws when there is no user nobody. Only dir itself stays root's, at 0755. Both config
  // folders go to nobody at 0700.
  OtherUsersConfig() {
    passwd* nobody = getpwnam("nobody");
    if (!nobody) throw std::runtime_error("no user nobody");
    uid = nobody->pw_uid;
    gid = nobody->pw_gid;
    chmod(dir.path().c_str(), 0755);
    std::filesystem::create_directories(dir / "config/zuvo");
    for (auto folder : {dir / "config", dir / "config/zuvo"}) giveAway(folder, 0700);
  }
  std::string file() const { return dir / "config/zuvo/privacy"; }
  // lchown hands over a link itself rather than its target. Either failure throws, which fails the
  // test.
  void giveAway(const std::string& path, mode_t mode) const {
    if (lchown(path.c_str(), uid, gid) != 0 || chmod(path.c_str(), mode) != 0)
      throw std::runtime_error("can't give " + path + " to nobody");
  }
};

// Ordinary runs, and machines without the user nobody, skip these tests instead of failing them.
#define SKIP_UNLESS_ROOT() \
  if (geteuid() != 0 || !getpwnam("nobody")) GTEST_SKIP() << "needs root and the user nobody"

}  // namespace

// Spaces around '=' and a trailing \r are accepted. Lines starting with '#' are skipped, and
// "calendarsX" is a different service. For calendars the last line, writeOnly, which has no
// newline, wins over the earlier denied.
TEST(PrivacyLines, ReadsTheLastLineOfTheServiceAndIgnoresComments) {
  std::string text =
      "# answers\n"
      "calendars = denied\n"
      "speech=granted\r\n"
      "#calendars=granted\n"
      "calendarsX=granted\n"
      "calendars=writeOnly";
  EXPECT_EQ(privacyLineValue(text, "calendars"), "writeOnly");
  EXPECT_EQ(privacyLineValue(text, "speech"), "granted");
  EXPECT_EQ(privacyLineValue(text, "microphone"), std::nullopt);
}

// The first line for the service takes the new value and later ones for it are dropped, while
// "foo" and the comment stay. An absent service is appended, and a newline is added after an
// unterminated last line.
TEST(PrivacyLines, ReplacingKeepsOtherLinesAndLeavesOneLineForTheService) {
  std::string text = "# mine\nspeech=denied\ncalendars=denied\nfoo\ncalendars=restricted\n";
  EXPECT_EQ(withPrivacyLine(text, "calendars", "granted"),
            "# mine\nspeech=denied\ncalendars=granted\nfoo\n");
  EXPECT_EQ(withPrivacyLine("speech=denied", "calendars", "granted"),
            "speech=denied\ncalendars=granted\n");
}

// Words are case-sensitive, and an unknown word reads as denied, never as notDetermined or
// granted.
TEST(PrivacyStatusTest, WordsMapBothWaysAndUnknownWordsCloseAccess) {
  for (auto s : {PrivacyStatus::notDetermined, PrivacyStatus::restricted, PrivacyStatus::denied,
                 PrivacyStatus::granted, PrivacyStatus::writeOnly})
    EXPECT_EQ(privacyStatusFromWord(privacyWord(s)), s);
  EXPECT_EQ(privacyStatusFromWord("Granted"), PrivacyStatus::denied);
  EXPECT_EQ(privacyStatusFromWord("yes"), PrivacyStatus::denied);
}

// Neither a missing file nor a missing line reads as denied: both are notDetermined.
TEST(PrivacyStatusTest, MissingFileOrLineIsNotDetermined) {
  ConfigHome home;
  EXPECT_EQ(privacyStatus("calendars"), PrivacyStatus::notDetermined);
  put(home.dir / "zuvo/privacy", "speech=granted\n");
  EXPECT_EQ(privacyStatus("calendars"), PrivacyStatus::notDetermined);
  EXPECT_EQ(privacyStatus("speech"), PrivacyStatus::granted);
}

// Without XDG_CONFIG_HOME, HOME/.config is used. A relative XDG_CONFIG_HOME is ignored, as the XDG
// base directory rules require.
TEST(PrivacyStatusTest, FallsBackToTheHomeConfigFolder) {
  TempDir home;
  zuvo::test::ScopedEnv env({{"HOME", home.path()}, {"XDG_CONFIG_HOME", std::nullopt}});
  EXPECT_EQ(privacyFile(), home / ".config/zuvo/privacy");
  zuvo::test::ScopedEnv relative(
      zuvo::test::EnvChanges{{"XDG_CONFIG_HOME", "relative/dir"}});  // not absolute: ignored
  EXPECT_EQ(privacyFile(), home / ".config/zuvo/privacy");
}

// Services are kept in the order they were first recorded.
TEST(PrivacyRecord, CreatesTheFileAndKeepsOtherServices) {
  ConfigHome home;
  ASSERT_TRUE(recordPrivacy("speech", PrivacyStatus::denied));
  ASSERT_TRUE(recordPrivacy("calendars", PrivacyStatus::granted));
  EXPECT_EQ(privacyStatus("speech"), PrivacyStatus::denied);
  EXPECT_EQ(privacyStatus("calendars"), PrivacyStatus::granted);
  EXPECT_EQ(zuvo::test::readFile(home.file()), "speech=denied\ncalendars=granted\n");
}

// Each writer is its own process, and all record different services at once. Every one of the
// twelve lines must survive, so no writer may overwrite what another wrote in the meantime. The
// children's output is inherited so their messages reach the test's log.
TEST(PrivacyRecord, ConcurrentWritersLoseNoAnswer) {
  ConfigHome home;
  constexpr int kWriters = 12;
  zuvo::test::StartOptions options;
  options.out = options.err = zuvo::test::Stream::inherit;
  std::vector<zuvo::test::Process> writers;
  for (int i = 0; i < kWriters; ++i)
    writers.emplace_back(
        [i] { return recordPrivacy("service" + std::to_string(i), PrivacyStatus::granted) ? 0 : 1; },
        options);
  for (auto& writer : writers) EXPECT_EQ(writer.wait(std::chrono::seconds(60)), 0);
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

// More than 2u << 20 (2097152) bytes of comments and two 200000-byte lines surround the answer,
// and the answer is still found. A service name that long reads as notDetermined even though a
// matching line exists. Recording rewrites every byte and appends the new line.
TEST(PrivacyFile, AnAnswerAfterMegabytesOfOtherLinesIsReadAndRewritten) {
  ConfigHome home;
  std::string comments;
  for (int i = 0; i < 40000; ++i)
    comments += "# a comment line to make the file large, number " + std::to_string(i) + "\n";
  std::string longLine(200000, 'x');  // one line longer than any answer
  put(home.file(), comments + longLine + "\nspeech=granted\n" + longLine + "=granted\n");
  ASSERT_GT(comments.size(), 2u << 20);
  EXPECT_EQ(privacyStatus("speech"), PrivacyStatus::granted);
  EXPECT_EQ(privacyStatus("calendars"), PrivacyStatus::notDetermined);
  EXPECT_EQ(privacyStatus(longLine), PrivacyStatus::notDetermined);
  ASSERT_TRUE(recordPrivacy("calendars", PrivacyStatus::granted));
  EXPECT_EQ(privacyStatus("calendars"), PrivacyStatus::granted);
  EXPECT_EQ(zuvo::test::readFile(home.file()),
            comments + longLine + "\nspeech=granted\n" + longLine + "=granted\ncalendars=granted\n");
}

// Both links are relative: "../dotfiles/middle" resolves from the zuvo folder, and "zuvo-privacy"
// resolves from dotfiles. Only the final target is rewritten, and both links stay links.
TEST(PrivacyFile, ARecordIsWrittenThroughSymbolicLinksToTheirTarget) {
  ConfigHome home;
  put(home.dir / "dotfiles/zuvo-privacy", "# mine\nspeech=denied\n");
  std::filesystem::create_directories(home.dir / "zuvo");
  // A relative link to a relative link, as dotfile managers make them.
  ASSERT_EQ(symlink("../dotfiles/middle", home.file().c_str()), 0);
  ASSERT_EQ(symlink("zuvo-privacy", (home.dir / "dotfiles/middle").c_str()), 0);
  ASSERT_TRUE(recordPrivacy("calendars", PrivacyStatus::granted));
  EXPECT_TRUE(std::filesystem::is_symlink(home.file()));
  EXPECT_TRUE(std::filesystem::is_symlink(home.dir / "dotfiles/middle"));
  EXPECT_EQ(zuvo::test::readFile(home.dir / "dotfiles/zuvo-privacy"),
            "# mine\nspeech=denied\ncalendars=granted\n");
  EXPECT_EQ(privacyStatus("calendars"), PrivacyStatus::granted);
  // A link whose target is not there yet: the target is created.
  ConfigHome other;
  std::filesystem::create_directories(other.dir / "zuvo");
  std::filesystem::create_directories(other.dir / "dotfiles");
  // An absolute link to a file that does not exist yet.
  ASSERT_EQ(symlink((other.dir / "dotfiles/privacy").c_str(), other.file().c_str()), 0);
  ASSERT_TRUE(recordPrivacy("speech", PrivacyStatus::denied));
  EXPECT_TRUE(std::filesystem::is_symlink(other.file()));
  EXPECT_EQ(zuvo::test::readFile(other.dir / "dotfiles/privacy"), "speech=denied\n");
}

// Reading a FIFO with no writer would block, and /dev/zero never ends. Both read as no answer, and
// recording into them is refused.
TEST(PrivacyFile, WhatIsNotARegularFileReadsAsNoAnswerWithoutHanging) {
  ConfigHome home;
  std::filesystem::create_directories(home.dir / "zuvo");
  ASSERT_EQ(mkfifo(home.file().c_str(), 0600), 0);
  EXPECT_EQ(privacyStatus("calendars"), PrivacyStatus::notDetermined);
  EXPECT_FALSE(recordPrivacy("calendars", PrivacyStatus::granted));
  std::filesystem::remove(home.file());
  ASSERT_EQ(symlink("/dev/zero", home.file().c_str()), 0);
  EXPECT_EQ(privacyStatus("calendars"), PrivacyStatus::notDetermined);
  EXPECT_FALSE(recordPrivacy("calendars", PrivacyStatus::granted));
}

// Recording keeps the file's mode of 0600 instead of giving the file a fresh mode.
TEST(PrivacyFile, AReplacedFileKeepsItsMode) {
  ConfigHome home;
  put(home.file(), "speech=denied\n");
  ASSERT_EQ(chmod(home.file().c_str(), 0600), 0);
  ASSERT_TRUE(recordPrivacy("calendars", PrivacyStatus::granted));
  EXPECT_EQ(statOf(home.file()).st_mode & 07777, 0600u);
  EXPECT_EQ(zuvo::test::readFile(home.file()), "speech=denied\ncalendars=granted\n");
}

// The folders belong to nobody, so a file root creates there gets nobody's uid and gid. A later
// rewrite keeps that owner and the 0600 mode.
TEST(PrivacyFileAsRoot, AUsersFileKeepsItsOwnerAndANewOneIsTheirs) {
  SKIP_UNLESS_ROOT();
  OtherUsersConfig config;
  // Made by root as the user's folder's owner would have made it.
  ASSERT_TRUE(recordPrivacy("speech", PrivacyStatus::denied));
  struct stat made = statOf(config.file());
  EXPECT_EQ(made.st_uid, config.uid);
  EXPECT_EQ(made.st_gid, config.gid);
  ASSERT_EQ(chmod(config.file().c_str(), 0600), 0);
  ASSERT_TRUE(recordPrivacy("calendars", PrivacyStatus::granted));
  struct stat kept = statOf(config.file());
  EXPECT_EQ(kept.st_uid, config.uid);
  EXPECT_EQ(kept.st_gid, config.gid);
  EXPECT_EQ(kept.st_mode & 07777, 0600u);
  EXPECT_EQ(zuvo::test::readFile(config.file()), "speech=denied\ncalendars=granted\n");
}

// When root records in a folder that belongs to a user, a link is followed only to a file of that
// user. Root's 0600 file keeps its content, owner and mode, and the link is left in place.
TEST(PrivacyFileAsRoot, AUsersLinkLeadsOnlyToTheirOwnFile) {
  SKIP_UNLESS_ROOT();
  OtherUsersConfig config;
  // Root's own file, and a link to it in the user's folder.
  std::string roots = config.dir / "roots-only";
  put(roots, "root's own\n");
  ASSERT_EQ(chmod(roots.c_str(), 0600), 0);
  ASSERT_EQ(symlink(roots.c_str(), config.file().c_str()), 0);
  EXPECT_FALSE(recordPrivacy("calendars", PrivacyStatus::granted));
  EXPECT_EQ(zuvo::test::readFile(roots), "root's own\n");
  EXPECT_EQ(statOf(roots).st_uid, 0u);
  EXPECT_EQ(statOf(roots).st_mode & 07777, 0600u);
  EXPECT_TRUE(S_ISLNK(statOf(config.file()).st_mode));
  // The same through a link to a link of root's, and a link to where root would create a file.
  std::filesystem::remove(config.file());
  ASSERT_EQ(symlink(roots.c_str(), (config.dir / "roots-link").c_str()), 0);
  ASSERT_EQ(symlink((config.dir / "roots-link").c_str(), config.file().c_str()), 0);
  // A chain ending at root's file is refused too, and so is a link to a missing file, which is not
  // created.
  EXPECT_FALSE(recordPrivacy("calendars", PrivacyStatus::granted));
  EXPECT_EQ(zuvo::test::readFile(roots), "root's own\n");
  std::filesystem::remove(config.file());
  ASSERT_EQ(symlink((config.dir / "new").c_str(), config.file().c_str()), 0);
  EXPECT_FALSE(recordPrivacy("calendars", PrivacyStatus::granted));
  EXPECT_FALSE(std::filesystem::exists(config.dir / "new"));
  // A link in the user's folder to a file of theirs elsewhere is written through as before.
  std::string theirs = config.dir / "dotfile";
  put(theirs, "speech=denied\n");
  config.giveAway(theirs, 0600);
  std::filesystem::remove(config.file());
  ASSERT_EQ(symlink(theirs.c_str(), config.file().c_str()), 0);
  ASSERT_TRUE(recordPrivacy("calendars", PrivacyStatus::granted));
  EXPECT_EQ(zuvo::test::readFile(theirs), "speech=denied\ncalendars=granted\n");
  EXPECT_EQ(statOf(theirs).st_uid, config.uid);
  EXPECT_EQ(statOf(theirs).st_mode & 07777, 0600u);
  EXPECT_TRUE(S_ISLNK(statOf(config.file()).st_mode));
}
