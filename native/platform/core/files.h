// Reading and writing the small files the helpers keep (privacy answers, calendar titles,
// the default calendar, the calendar index, event files).
//
// Reads take regular files only: a FIFO, a device or a socket put where one of our files
// belongs must give an answer, never a hang (a FIFO with no writer) or a read without end
// (a link to /dev/zero).
//
// Every change to the file system goes through the calls of `fileops`, so that tests can make
// any one of them fail as a full disk or a broken one would.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "platform/core/result.h"

namespace zuvo::platform {

// The whole content of the regular file at `path` (symbolic links followed), when it holds
// at most `limit` bytes. Anything else is refused without waiting on it: the file is opened
// non-blocking and checked before the first read. The Error's code tells why: ENOENT or
// ENOTDIR when nothing is there (see isMissing), EINVAL when it is not a regular file, EFBIG
// when it holds more than `limit` bytes, else the errno of the call that failed.
Result<std::string> readWholeFile(const std::string& path, size_t limit);

// The same for a file already open (read from offset 0).
Result<std::string> readWholeFile(int fd, size_t limit);

// The same for a regular file already open whose stat was `size` bytes, into `out`, whose
// room is kept for a caller that reads many files: one read of that size and one byte more
// to see the end, then on to the end of a file that grew since.
Status readWholeFileInto(int fd, size_t size, size_t limit, std::string& out);

// Whether a read failed only because there is no file at the path.
bool isMissing(const Error& error);

// Creates `folder` and every missing folder above it with `mode` (mkdir -p). Folders that
// exist already are fine; fails when `folder` is not a folder afterwards.
Status makeDirectories(const std::string& folder, mode_t mode);

// Writes all of `data` to `fd` through fileops::write, retrying short writes and EINTR.
Status writeAll(int fd, std::string_view data);

// The file system calls that change something, in the form of their libc namesakes (-1 and
// errno on failure). A test may install a fault hook; in the product there is none.
namespace fileops {

enum class Op { open, write, fsync, rename, link, unlink, mkdir, lock };

// Called before each call with its kind; a non-zero answer is taken as the errno with which
// that call fails, without being made.
using FaultHook = std::function<int(Op)>;
void setFaultHook(FaultHook hook);

int open(const char* path, int flags, mode_t mode = 0);
int mkostemp(char* pathTemplate, int flags);  // counts as an open
ssize_t write(int fd, const void* data, size_t size);
int fsync(int fd);
int rename(const char* from, const char* to);
int renameNoReplace(const char* from, const char* to);  // renameat2 RENAME_NOREPLACE
int link(const char* from, const char* to);
int unlink(const char* path);
int mkdir(const char* path, mode_t mode);
int flock(int fd, int operation);  // retried on EINTR

}  // namespace fileops
}  // namespace zuvo::platform
