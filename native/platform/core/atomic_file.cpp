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

Status syncFolder(const std::string& folder) {
  int fd = fileops::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Error::fromErrno("can't open the folder " + folder);
  Status synced;
  if (fileops::fsync(fd) != 0) synced = Error::fromErrno("can't sync the folder " + folder);
  close(fd);
  return synced;
}

}  // namespace

Status replaceFile(const std::string& path, std::string_view content, Replace mode, Sync sync) {
  return replaceFile(path, std::span<const std::string_view>(&content, 1), mode, sync);
}

Status replaceFile(const std::string& path, std::span<const std::string_view> pieces, Replace mode,
                   Sync sync) {
  std::string folder = folderOf(path);
  // A dot name without the final extension: calendar readers and sync tools pass it over.
  std::string temp = folder + "/." + nameOf(path) + ".XXXXXX";
  // The file being replaced keeps its permission bits and, where we may give it, its owner and
  // group: an answers file kept at 0600 stays 0600, and a user's file that root rewrites stays
  // the user's. A new file is 0644 and ours.
  struct stat old;
  bool replacing = mode == Replace::always && lstat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode);
  int fd = fileops::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return Error::fromErrno("can't create a file in " + folder);
  Status done;
  if (replacing && (old.st_uid != geteuid() || old.st_gid != getegid())) {
    // Only root may give a file away; anyone may give it one of their own groups. What can't
    // be kept stays ours, as before.
    if (fchown(fd, old.st_uid, old.st_gid) != 0) (void)!fchown(fd, static_cast<uid_t>(-1), old.st_gid);
  }
  if (fchmod(fd, replacing ? old.st_mode & 0777 : 0644) != 0)
    done = Error::fromErrno("can't set the mode of " + temp);
  for (std::string_view piece : pieces)
    if (done) done = writeAll(fd, piece);
  if (done && sync == Sync::yes && fileops::fsync(fd) != 0)
    done = Error::fromErrno("can't sync " + temp);
  if (close(fd) != 0 && done) done = Error::fromErrno("can't close " + temp);
  if (done) {
    if (mode == Replace::always) {
      if (fileops::rename(temp.c_str(), path.c_str()) != 0)
        done = Error::fromErrno("can't replace " + path);
    } else if (fileops::renameNoReplace(temp.c_str(), path.c_str()) != 0) {
      done = Error::fromErrno("can't create " + path);
      if (done.error().code == EINVAL || done.error().code == ENOSYS) {
        // A file system without that rename: a hard link refuses an existing name too.
        done = fileops::link(temp.c_str(), path.c_str()) == 0 ? Status()
                                                              : Error::fromErrno("can't create " + path);
        ::unlink(temp.c_str());
      }
    }
  }
  if (!done) {
    // Not through the seam: cleaning up after a failure must not fail in turn.
    ::unlink(temp.c_str());
    return done;
  }
  return sync == Sync::yes ? syncFolder(folder) : Status();
}

Status removeFile(const std::string& path) {
  if (fileops::unlink(path.c_str()) != 0) return Error::fromErrno("can't remove " + path);
  // Gone, but not yet for certain after a crash: told as a failure.
  return syncFolder(folderOf(path));
}

Result<FileLock> FileLock::take(const std::string& path, bool create) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    int fd = fileops::open(path.c_str(),
                           O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (create ? O_CREAT : 0), 0644);
    if (fd < 0) return Error::fromErrno("can't open " + path);
    if (fileops::flock(fd, LOCK_EX) != 0) {
      Error failed = Error::fromErrno("can't lock " + path);
      close(fd);
      return failed;
    }
    struct stat held, now;
    if (fstat(fd, &held) == 0 && stat(path.c_str(), &now) == 0 && held.st_dev == now.st_dev &&
        held.st_ino == now.st_ino)
      return FileLock(fd);
    close(fd);
    // Replaced or removed while we waited: when removed and not to be created, we are done.
    if (!create && access(path.c_str(), F_OK) != 0) return Error::fromErrno("can't open " + path);
  }
  return Error::withCode("can't lock " + path + ": it keeps being replaced", EAGAIN);
}

FileLock::~FileLock() {
  if (fd_ >= 0) close(fd_);
}

Result<std::string> FileLock::read(size_t limit) const { return readWholeFile(fd_, limit); }

uid_t FileLock::owner() const {
  struct stat st;
  return fstat(fd_, &st) == 0 ? st.st_uid : static_cast<uid_t>(-1);
}

}  // namespace zuvo::platform
