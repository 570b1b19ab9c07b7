// How the privacy answers and the calendar store write their files, so that a crash or a
// concurrent writer never leaves a torn or lost file behind.
#pragma once

#include <sys/types.h>

#include <span>
#include <string>
#include <string_view>

#include "platform/core/files.h"
#include "platform/core/result.h"

namespace zuvo::platform {

enum class Replace { always, onlyIfNew };
// Sync::no is for caches that check what they read back: the file is renamed into place
// without waiting for the disk, so after a crash it may be torn.
enum class Sync { yes, no };

// Writes `content` to a unique temporary file in the folder of `path`, fsyncs it, renames
// it over `path` and fsyncs the folder. Readers see the old file or the new one, never a
// mix. With Replace::onlyIfNew an existing `path` is left alone and the call fails (EEXIST).
// A regular file that is replaced keeps its permission bits, and its owner and group as far
// as the process may set them (root: always); a new file is 0644 and the process's.
Status replaceFile(const std::string& path, std::string_view content, Replace mode = Replace::always,
                   Sync sync = Sync::yes);
// The same, with the content given in pieces, written one after the other.
Status replaceFile(const std::string& path, std::span<const std::string_view> pieces,
                   Replace mode = Replace::always, Sync sync = Sync::yes);

// Removes `path` and fsyncs its folder.
Status removeFile(const std::string& path);

// An exclusive flock on the file that is at `path` now. Writers replace files by renaming,
// so a lock taken on a file that was replaced meanwhile would guard nothing: the path is
// checked again after the lock is held and the lock retaken on the new file.
class FileLock {
 public:
  // Fails when the file does not exist (and `create` is false) or can't be opened or locked.
  static Result<FileLock> take(const std::string& path, bool create = false);
  FileLock(FileLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  FileLock& operator=(FileLock&&) = delete;
  ~FileLock();

  // The locked file's whole content, when it is a regular file of at most `limit` bytes.
  Result<std::string> read(size_t limit) const;

  // The owner of the locked file ((uid_t)-1 when it can't be told).
  uid_t owner() const;

 private:
  explicit FileLock(int fd) : fd_(fd) {}
  int fd_;
};

}  // namespace zuvo::platform
