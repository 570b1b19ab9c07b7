/*
 * Maps privacy statuses to and from their stored words and reads one service's status from the
 * privacy file under the XDG config folder. privacyStatus reads the file into memory and passes
 * the whole text to privacyLineValue. The word it finds is turned back into a status, and a
 * missing file or missing entry gives notDetermined.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/privacy.h"
#include "platform/privacy_lines.h"
#include "platform/xdg_dirs.h"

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
  // A word matching no status reads as denied rather than notDetermined.
  return PrivacyStatus::denied;
}

std::string privacyFile() {
  std::string config = xdgHome("XDG_CONFIG_HOME", ".config");
  return config.empty() ? "" : config + "/zuvo/privacy";
}

PrivacyStatus privacyStatus(std::string_view service) {
  std::string path = privacyFile();
  if (path.empty()) return PrivacyStatus::notDetermined;
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return PrivacyStatus::notDetermined;
  // The size is checked before each read, so text can pass 1 MiB by up to one 4096-byte block. A
  // read error ends the loop just as end of file does.
  std::string text;
  char buf[4096];
  ssize_t n;
  // The file holds a handful of short lines; a huge one is not ours to read in full.
  while (text.size() < (1 << 20) && (n = read(fd, buf, sizeof buf)) > 0)
    text.append(buf, static_cast<size_t>(n));
  close(fd);
  auto word = privacyLineValue(text, service);
  return word ? privacyStatusFromWord(*word) : PrivacyStatus::notDetermined;
}

}  // namespace zuvo::platform
