/*
 * Maps privacy statuses to and from the words stored in the per-user privacy file under the XDG
 * config folder, and looks up one service's stored status. privacyStatus opens that file, reads it
 * in blocks and splits them into lines. Each line of at most kPrivacyLineLimit bytes goes to
 * privacyLineValue, and the last matching value is turned back into a status.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string>

#include "platform/core/files.h"
#include "platform/core/xdg_dirs.h"
#include "platform/privacy/answer_lines.h"
#include "platform/privacy/privacy.h"

namespace zuvo::platform {

std::string_view privacyWord(PrivacyStatus status) {
  switch (status) {
    case PrivacyStatus::notDetermined: return "notDetermined";
    case PrivacyStatus::restricted: return "restricted";
    case PrivacyStatus::denied: return "denied";
    case PrivacyStatus::granted: return "granted";
    case PrivacyStatus::writeOnly: return "writeOnly";
  }
  // Only a value outside the enumerators reaches here, and it reads as denied.
  return "denied";
}

PrivacyStatus privacyStatusFromWord(std::string_view word) {
  for (auto s : {PrivacyStatus::notDetermined, PrivacyStatus::restricted, PrivacyStatus::denied,
                 PrivacyStatus::granted, PrivacyStatus::writeOnly})
    if (word == privacyWord(s)) return s;
  // A word that names no status reads as denied, not as notDetermined.
  return PrivacyStatus::denied;
}

std::string privacyFile() {
  std::string config = xdgHome("XDG_CONFIG_HOME", ".config");
  return config.empty() ? "" : config + "/zuvo/privacy";
}

PrivacyStatus privacyStatus(std::string_view service) {
  std::string path = privacyFile();
  if (path.empty()) return PrivacyStatus::notDetermined;
  // Non-blocking and checked before reading: a FIFO or a device there is no answer file.
  int fd = fileops::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return PrivacyStatus::notDetermined;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return PrivacyStatus::notDetermined;
  }
  // The whole file, one line at a time, whatever its size.
  std::optional<std::string> word;
  std::string line;  // the unfinished line carried from one block to the next
  bool overlong = false;
  // Each matching line overwrites word, so the last line for the service wins.
  auto take = [&](std::string_view text) {
    if (auto w = privacyLineValue(text, service)) word = std::string(*w);
  };
  char buf[65536];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    std::string_view block(buf, static_cast<size_t>(n));
    // Each newline completes the carried line. A line already marked overlong is dropped whole,
    // and the state resets for the next line.
    for (size_t nl; (nl = block.find('\n')) != std::string_view::npos; block.remove_prefix(nl + 1)) {
      if (!overlong) {
        line.append(block.substr(0, nl));
        // If the limit were 100, a 60-byte carry plus 50 bytes before the newline would make 110,
        // and that line is never looked at.
        if (line.size() <= kPrivacyLineLimit) take(line);
      }
      line.clear();
      overlong = false;
    }
    if (!overlong) line.append(block);
    // Checking after every block keeps line no longer than the limit plus one block, however long
    // a line runs.
    if (line.size() > kPrivacyLineLimit) {
      line.clear();
      overlong = true;
    }
  }
  close(fd);
  // A final line without a trailing newline is still read.
  if (!overlong) take(line);
  return word ? privacyStatusFromWord(*word) : PrivacyStatus::notDetermined;
}

}  // namespace zuvo::platform
