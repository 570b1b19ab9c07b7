#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/core/files.h"
#include "platform/privacy/askers.h"

namespace zuvo::platform {
namespace {

// One line from the terminal without its line feed; nothing at end of input.
std::optional<std::string> readLine(int fd) {
  std::string line;
  for (;;) {
    char c;
    ssize_t n = read(fd, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return line.empty() ? std::nullopt : std::optional(line);
    if (c == '\n') return line;
    if (line.size() < 256) line += c;
  }
}

std::string lowered(std::string s) {
  std::string out;
  for (char c : s) {
    if (c == ' ' || c == '\t' || c == '\r') continue;
    out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return out;
}

}  // namespace

std::optional<PrivacyAnswer> askOnTerminal(const PrivacyQuestion& question) {
  // O_NOCTTY: a process without a controlling terminal must not acquire one by asking.
  int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  // Only a process in the terminal's foreground group may read it; any other would be
  // stopped by SIGTTIN, so it behaves as if there were no terminal.
  if (tcgetpgrp(fd) != getpgrp()) {
    close(fd);
    return std::nullopt;
  }
  std::string text = "\n" + question.summary + "\n";
  if (!question.detail.empty()) text += question.detail + "\n";
  text += "Allow? [y/N] ";
  PrivacyAnswer answer = PrivacyAnswer::dismissed;
  for (bool first = true; writeAll(fd, first ? text : "Please answer y or n: "); first = false) {
    auto line = readLine(fd);
    if (!line) break;  // end of input: the question was put aside, not answered
    std::string word = lowered(*line);
    if (word == "y" || word == "yes") {
      answer = PrivacyAnswer::allow;
      break;
    }
    if (word.empty() || word == "n" || word == "no") {
      answer = PrivacyAnswer::deny;
      break;
    }
  }
  close(fd);
  return answer;
}

}  // namespace zuvo::platform
