#include "platform/core/files.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace zuvo::platform {

FileText readRegularFile(int fd, size_t limit) {
  FileText out;
  struct stat st;
  if (fstat(fd, &st) != 0) return out;
  if (!S_ISREG(st.st_mode)) {
    out.status = FileText::notRegular;
    return out;
  }
  if (st.st_size > 0 && static_cast<unsigned long long>(st.st_size) > limit) {
    out.status = FileText::tooLarge;
    return out;
  }
  out.text.reserve(static_cast<size_t>(st.st_size));
  char buf[65536];
  off_t at = 0;
  for (;;) {
    ssize_t n = pread(fd, buf, sizeof buf, at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      out.text.clear();
      return out;
    }
    if (n == 0) break;
    // The file may grow while we read it.
    if (out.text.size() + static_cast<size_t>(n) > limit) {
      out.text.clear();
      out.status = FileText::tooLarge;
      return out;
    }
    out.text.append(buf, static_cast<size_t>(n));
    at += n;
  }
  out.status = FileText::ok;
  return out;
}

FileText readRegularFile(const std::string& path, size_t limit) {
  FileText out;
  // Non-blocking, so that opening a FIFO with no writer returns at once.
  int fd = fileops::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    out.status = errno == ENOENT || errno == ENOTDIR ? FileText::missing : FileText::failed;
    return out;
  }
  out = readRegularFile(fd, limit);
  close(fd);
  return out;
}

namespace fileops {
namespace {

FaultHook& hook() {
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
