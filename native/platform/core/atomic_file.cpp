#include "platform/core/atomic_file.h"

#include "platform/core/files.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace zuvo::platform {
namespace {

std::string folderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string nameOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool syncFolder(const std::string& folder) {
  int fd = fileops::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = fileops::fsync(fd) == 0;
  close(fd);
  return ok;
}

bool writeAll(int fd, std::string_view content) {
  while (!content.empty()) {
    ssize_t n = fileops::write(fd, content.data(), content.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    content.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

}  // namespace

bool replaceFile(const std::string& path, std::string_view content, Replace mode) {
  std::string folder = folderOf(path);
  // A dot name without the final extension: calendar readers and sync tools pass it over.
  std::string temp = folder + "/." + nameOf(path) + ".XXXXXX";
  int fd = fileops::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = fchmod(fd, 0644) == 0 && writeAll(fd, content) && fileops::fsync(fd) == 0;
  ok = close(fd) == 0 && ok;
  if (ok) {
    if (mode == Replace::always) {
      ok = fileops::rename(temp.c_str(), path.c_str()) == 0;
    } else {
      ok = fileops::renameNoReplace(temp.c_str(), path.c_str()) == 0;
      if (!ok && (errno == EINVAL || errno == ENOSYS)) {
        // A file system without that rename: a hard link refuses an existing name too.
        ok = fileops::link(temp.c_str(), path.c_str()) == 0;
        ::unlink(temp.c_str());
      }
    }
  }
  if (!ok) {
    // Not through the seam: cleaning up after a failure must not fail in turn.
    ::unlink(temp.c_str());
    return false;
  }
  return syncFolder(folder);
}

bool removeFile(const std::string& path) {
  if (fileops::unlink(path.c_str()) != 0) return false;
  // Gone, but not yet for certain after a crash: told as a failure.
  return syncFolder(folderOf(path));
}

std::optional<FileLock> FileLock::take(const std::string& path, bool create) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    int fd = fileops::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (create ? O_CREAT : 0), 0644);
    if (fd < 0) return std::nullopt;
    if (fileops::flock(fd, LOCK_EX) != 0) {
      close(fd);
      return std::nullopt;
    }
    struct stat held, now;
    if (fstat(fd, &held) == 0 && stat(path.c_str(), &now) == 0 &&
        held.st_dev == now.st_dev && held.st_ino == now.st_ino)
      return FileLock(fd);
    close(fd);
    // Replaced or removed while we waited: when removed and not to be created, we are done.
    if (!create && access(path.c_str(), F_OK) != 0) return std::nullopt;
  }
  return std::nullopt;
}

FileLock::~FileLock() {
  if (fd_ >= 0) close(fd_);
}

FileText FileLock::read(size_t limit) const { return readRegularFile(fd_, limit); }

}  // namespace zuvo::platform
