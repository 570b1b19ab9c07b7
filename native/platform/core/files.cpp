/*
 * Reads small files whole, makes folders, and writes, with every call that changes the file system
 * going through the fileops wrappers. readWholeFile(path) opens the file non-blocking and hands
 * the descriptor to readWholeFile(fd). That function refuses anything but a regular file and
 * passes the stat size to readWholeFileInto. The read loop uses pread from offset 0, so it neither
 * uses nor moves the descriptor's own position. Each fileops wrapper first asks the one
 * process-wide fault hook; on a non-zero answer it returns -1 with that errno and makes no libc
 * call.
 */
#include "platform/core/files.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace zuvo::platform {

Result<std::string> readWholeFile(int fd, size_t limit) {
  struct stat st;
  if (fstat(fd, &st) != 0) return Error::fromErrno("can't read the file");
  if (!S_ISREG(st.st_mode)) return Error::withCode("not a regular file", EINVAL);
  std::string text;
  // A negative st_size is taken as 0; the loop still reads whatever the file holds.
  if (Status read =
          readWholeFileInto(fd, static_cast<size_t>(std::max<off_t>(st.st_size, 0)), limit, text);
      !read)
    return read.error();
  return text;
}

Status readWholeFileInto(int fd, size_t size, size_t limit, std::string& out) {
  if (size > limit) return Error::withCode("the file is too large", EFBIG);
  // One byte beyond the stat size: a read that fills it shows the file grew, and a short one shows
  // its end. With size 10 the buffer holds 11 bytes, so reading 10 leaves got at 10 < 11 and the
  // loop stops.
  out.resize(size + 1);
  size_t got = 0;
  for (;;) {
    if (got == out.size()) {
      // The file grew since its stat.
      if (out.size() > limit) return Error::withCode("the file is too large", EFBIG);
      // The buffer doubles, capped at limit + 1, so a file of exactly limit bytes still fits. With
      // limit 100 and size 60, the buffer of 61 grows to min(122, 101) = 101; if that fills too,
      // 101 > 100 fails with EFBIG.
      out.resize(std::min(out.size() * 2, limit + 1));
    }
    ssize_t n = pread(fd, out.data() + got, out.size() - got, static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Error::fromErrno("can't read the file");
    got += static_cast<size_t>(n);
    if (got < out.size()) break;  // a short read of a regular file: its end
  }
  out.resize(got);
  return {};
}

Result<std::string> readWholeFile(const std::string& path, size_t limit) {
  // Non-blocking, so that opening a FIFO with no writer returns at once.
  int fd = fileops::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return Error::fromErrno("can't open " + path);
  auto text = readWholeFile(fd, limit);
  close(fd);
  return text;
}

bool isMissing(const Error& error) { return error.code == ENOENT || error.code == ENOTDIR; }

Status makeDirectories(const std::string& folder, mode_t mode) {
  auto isFolder = [](const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  };
  // A folder that is there already may still refuse mkdir (EACCES, EROFS): only the failure
  // to make the last one, when it is not there afterwards, counts.
  int lastErrno = 0;
  // The search starts at index 1 so a leading slash gives no empty first part. For "/a/b" it makes
  // "/a" and then the whole "/a/b". An empty folder makes no mkdir call at all.
  for (size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
    std::string part = folder.substr(0, slash);
    if (!part.empty()) lastErrno = fileops::mkdir(part.c_str(), mode) == 0 ? 0 : errno;
    if (slash == std::string::npos) break;
  }
  if (isFolder(folder)) return {};
  // ENOTDIR stands when the last mkdir succeeded or made no call, yet no folder is there.
  return Error::withCode("can't create the folder " + folder, lastErrno ? lastErrno : ENOTDIR);
}

Status writeAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = fileops::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Error::fromErrno("can't write the file");
    // A zero-byte write of a non-empty buffer would loop forever, so it is reported as EIO.
    if (n == 0) return Error::withCode("can't write the file", EIO);
    data.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

namespace fileops {
namespace {

FaultHook& hook() {
  // A function-local static, built on first use, so it exists whatever order other statics start
  // in.
  static FaultHook h;
  return h;
}

// True when the hook says this call fails; errno is then set.
bool faulted(Op op) {
  if (!hook()) return false;
  int err = hook()(op);
  if (err == 0) return false;
  errno = err;
  return true;
}

}  // namespace

void setFaultHook(FaultHook h) { hook() = std::move(h); }

int open(const char* path, int flags, mode_t mode) {
  if (faulted(Op::open)) return -1;
  int fd;
  // Retried while interrupted; the hook is asked only once, before the first attempt.
  while ((fd = ::open(path, flags, mode)) < 0 && errno == EINTR) {
  }
  return fd;
}

int mkostemp(char* pathTemplate, int flags) {
  if (faulted(Op::open)) return -1;
  return ::mkostemp(pathTemplate, flags);
}

ssize_t write(int fd, const void* data, size_t size) {
  if (faulted(Op::write)) return -1;
  return ::write(fd, data, size);
}

int fsync(int fd) {
  if (faulted(Op::fsync)) return -1;
  return ::fsync(fd);
}

int rename(const char* from, const char* to) {
  if (faulted(Op::rename)) return -1;
  return ::rename(from, to);
}

int renameNoReplace(const char* from, const char* to) {
  if (faulted(Op::rename)) return -1;
  // EINVAL or ENOSYS here, where the file system or kernel lacks the flag, is what replaceFile
  // answers with a hard link.
  return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
}

int link(const char* from, const char* to) {
  if (faulted(Op::link)) return -1;
  return ::link(from, to);
}

int unlink(const char* path) {
  if (faulted(Op::unlink)) return -1;
  return ::unlink(path);
}

int mkdir(const char* path, mode_t mode) {
  if (faulted(Op::mkdir)) return -1;
  return ::mkdir(path, mode);
}

int flock(int fd, int operation) {
  if (faulted(Op::lock)) return -1;
  int r;
  while ((r = ::flock(fd, operation)) != 0 && errno == EINTR) {
  }
  return r;
}

}  // namespace fileops
}  // namespace zuvo::platform
