// Reading only regular files, and the fault seam under every write.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "platform/core/files.h"
#include "platform/core/atomic_file.h"
#include "process.h"

using namespace zuvo::platform;
using zuvo::test::TempDir;

TEST(ReadRegularFile, RefusesWhatIsNotARegularFileWithoutWaiting) {
  TempDir dir;
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);  // no writer: a blocking open would hang
  // The link leads to a character device, so a followed link that is not a regular file must be
  // refused too.
  ASSERT_EQ(symlink("/dev/zero", (dir / "zero").c_str()), 0);
  ASSERT_EQ(mkdir((dir / "folder").c_str(), 0700), 0);
  zuvo::test::writeFile(dir / "text", "Work\n");
  ASSERT_EQ(symlink((dir / "text").c_str(), (dir / "link").c_str()), 0);

  struct Case {
    const char* name;
    size_t limit;
    FileText::Status status;
  } cases[] = {
      {"fifo", 1 << 20, FileText::notRegular},  {"zero", 1 << 20, FileText::notRegular},
      {"folder", 1 << 20, FileText::notRegular}, {"absent", 1 << 20, FileText::missing},
      {"text", 4, FileText::tooLarge},           {"text", 5, FileText::ok},
      {"link", 5, FileText::ok},
  };
  for (const Case& c : cases) {
    FileText got = readRegularFile(dir / c.name, c.limit);
    EXPECT_EQ(got.status, c.status) << c.name;
    // Any status other than ok must come with empty text.
    EXPECT_EQ(got.text, c.status == FileText::ok ? "Work\n" : "") << c.name;
  }
}

TEST(FaultSeam, AFailedReplaceLeavesTheOldFileAndNoTemporaryFile) {
  TempDir dir;
  std::string path = dir / "privacy";
  zuvo::test::writeFile(path, "old\n");
  // Each pass makes exactly one step of the replace fail.
  for (auto op : {fileops::Op::open, fileops::Op::write, fileops::Op::fsync, fileops::Op::rename}) {
    // The hook returns ENOSPC for the chosen step and 0, meaning no fault, for all the others.
    fileops::setFaultHook([op](fileops::Op o) { return o == op ? ENOSPC : 0; });
    // Cleared first, so the check that follows shows that replaceFile itself left ENOSPC.
    errno = 0;
    EXPECT_FALSE(replaceFile(path, "new\n")) << static_cast<int>(op);
    EXPECT_EQ(errno, ENOSPC);
    // Cleared before the checks and before the next pass.
    fileops::setFaultHook(nullptr);
    EXPECT_EQ(zuvo::test::readFile(path), "old\n");
    size_t entries = 0;
    // A count of 1 means only the original file is left in the folder.
    for (auto& e : std::filesystem::directory_iterator(dir.path())) entries += e.exists();
    EXPECT_EQ(entries, 1u) << "a temporary file was left";
  }
  // With no hook set, the same replace succeeds.
  EXPECT_TRUE(replaceFile(path, "new\n"));
  EXPECT_EQ(zuvo::test::readFile(path), "new\n");
}
