// Reading only regular files, making folders, and the fault seam under every write.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "platform/core/atomic_file.h"
#include "platform/core/files.h"
#include "process.h"

using namespace zuvo::platform;
using zuvo::test::TempDir;

TEST(ReadWholeFile, RefusesWhatIsNotARegularFileWithoutWaiting) {
  TempDir dir;
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);  // no writer: a blocking open would hang
  // The link is followed to a character device, which is refused like the FIFO even though reading
  // it would never end.
  ASSERT_EQ(symlink("/dev/zero", (dir / "zero").c_str()), 0);
  ASSERT_EQ(mkdir((dir / "folder").c_str(), 0700), 0);
  zuvo::test::writeFile(dir / "text", "Work\n");
  ASSERT_EQ(symlink((dir / "text").c_str(), (dir / "link").c_str()), 0);

  struct Case {
    const char* name;
    size_t limit;
    // Expected errno of the failed read.
    int code;  // 0: read
  } cases[] = {
      {"fifo", 1 << 20, EINVAL},
      {"zero", 1 << 20, EINVAL},
      {"folder", 1 << 20, EINVAL},
      {"absent", 1 << 20, ENOENT},
      {"text", 4, EFBIG},
      {"text", 5, 0},
      {"link", 5, 0},
  };
  for (const Case& c : cases) {
    auto got = readWholeFile(dir / c.name, c.limit);
    ASSERT_EQ(got.ok(), c.code == 0) << c.name;
    if (got) {
      EXPECT_EQ(*got, "Work\n") << c.name;
    } else {
      EXPECT_EQ(got.error().code, c.code) << c.name;
      EXPECT_EQ(isMissing(got.error()), c.code == ENOENT) << c.name;
    }
  }
  // A path through a regular file fails with ENOTDIR, and isMissing counts that as missing too.
  EXPECT_TRUE(isMissing(readWholeFile(dir / "text/below", 5).error()));  // ENOTDIR
}

TEST(MakeDirectories, MakesEveryMissingFolderAndFailsOnlyWhenTheLastIsNoFolder) {
  TempDir dir;
  ASSERT_TRUE(makeDirectories(dir / "a/b/c", 0700));
  EXPECT_TRUE(std::filesystem::is_directory(dir / "a/b/c"));
  EXPECT_TRUE(makeDirectories(dir / "a/b/c", 0700)) << "folders that exist are fine";
  // A mkdir that fails on a folder that is there anyway (a read-only mount) is no failure.
  fileops::setFaultHook([](fileops::Op o) { return o == fileops::Op::mkdir ? EROFS : 0; });
  // Every mkdir now fails with EROFS, yet a folder that already exists still succeeds.
  EXPECT_TRUE(makeDirectories(dir / "a/b", 0700));
  Status missing = makeDirectories(dir / "a/new", 0700);
  // The hook is cleared before any ASSERT, so a failure cannot leave it installed for later tests.
  fileops::setFaultHook(nullptr);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code, EROFS);
  zuvo::test::writeFile(dir / "file", "x");
  // A regular file in the path gives ENOTDIR.
  Status blocked = makeDirectories(dir / "file/below", 0700);
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error().code, ENOTDIR);
}

TEST(FaultSeam, AFailedReplaceLeavesTheOldFileAndNoTemporaryFile) {
  TempDir dir;
  std::string path = dir / "privacy";
  zuvo::test::writeFile(path, "old\n");
  // Each step of the replace fails in turn.
  for (auto op : {fileops::Op::open, fileops::Op::write, fileops::Op::fsync, fileops::Op::rename}) {
    fileops::setFaultHook([op](fileops::Op o) { return o == op ? ENOSPC : 0; });
    Status replaced = replaceFile(path, "new\n");
    errno = 0;  // the failure carries its own errno, whatever runs after it
    ASSERT_FALSE(replaced) << static_cast<int>(op);
    EXPECT_EQ(replaced.error().code, ENOSPC);
    fileops::setFaultHook(nullptr);
    EXPECT_EQ(zuvo::test::readFile(path), "old\n");
    size_t entries = 0;
    // Only the original file may remain.
    for (auto& e : std::filesystem::directory_iterator(dir.path())) entries += e.exists();
    EXPECT_EQ(entries, 1u) << "a temporary file was left";
  }
  // With no hook set, the same replace succeeds, so the earlier failures came from the hook alone.
  EXPECT_TRUE(replaceFile(path, "new\n"));
  EXPECT_EQ(zuvo::test::readFile(path), "new\n");
}
