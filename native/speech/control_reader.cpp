#include "speech/control_reader.h"

#include <unistd.h>

#include <cerrno>
#include <utility>

#include "speech/session.h"

namespace zuvo::speech {

namespace {

// The byte length of the space or tab that text begins with, or 0. Space separators: U+0020,
// U+00A0, U+1680, U+2000 to U+200A, U+202F, U+205F, U+3000.
std::size_t leadingSpace(std::string_view t) {
  auto b = [&](std::size_t i) { return static_cast<unsigned char>(t[i]); };
  if (t.empty()) return 0;
  if (b(0) == 0x20 || b(0) == 0x09) return 1;
  if (t.size() >= 2 && b(0) == 0xC2 && b(1) == 0xA0) return 2;
  if (t.size() < 3) return 0;
  if (b(0) == 0xE1 && b(1) == 0x9A && b(2) == 0x80) return 3;                    // U+1680
  if (b(0) == 0xE2 && b(1) == 0x80 && (b(2) <= 0x8A || b(2) == 0xAF)) return 3;  // U+2000..200A, U+202F
  if (b(0) == 0xE2 && b(1) == 0x81 && b(2) == 0x9F) return 3;                    // U+205F
  if (b(0) == 0xE3 && b(1) == 0x80 && b(2) == 0x80) return 3;                    // U+3000
  return 0;
}

// The byte length of the space or tab that text ends with, or 0.
std::size_t trailingSpace(std::string_view t) {
  for (std::size_t n = 1; n <= 3 && n <= t.size(); ++n) {
    if (leadingSpace(t.substr(t.size() - n)) == n) return n;
  }
  return 0;
}

}  // namespace

std::string_view trimSpaces(std::string_view text) {
  while (std::size_t n = leadingSpace(text)) text.remove_prefix(n);
  while (std::size_t n = trailingSpace(text)) text.remove_suffix(n);
  return text;
}

void ControlLines::feed(std::string_view bytes) {
  while (!bytes.empty()) {
    std::size_t newline = bytes.find('\n');
    std::string_view part = bytes.substr(0, newline);
    if (!overlong_ && pending_.size() + part.size() > kMaxControlLine) {
      overlong_ = true;
      std::string().swap(pending_);
    }
    if (!overlong_) pending_.append(part);
    if (newline == std::string_view::npos) return;
    std::string_view raw = pending_;
    if (raw.ends_with('\r')) raw.remove_suffix(1);  // the "\r" of a "\r\n" ending
    if (!overlong_) line_(std::string(trimSpaces(raw)));
    pending_.clear();
    overlong_ = false;
    bytes.remove_prefix(newline + 1);
  }
}

void ControlLines::finish() {
  // A last line without a line ending is still a line; its "\r", if any, is no line ending.
  if (!pending_.empty() && !overlong_) line_(std::string(trimSpaces(pending_)));
  pending_.clear();
  overlong_ = false;
}

void readControlLines(int fd, const std::function<void(std::string)>& line,
                      const std::function<void()>& end) {
  ControlLines lines(line);
  char buffer[4096];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    lines.feed(std::string_view(buffer, static_cast<std::size_t>(n)));
  }
  lines.finish();
  end();
}

void obey(Session& session, std::string_view word) {
  if (word == "stop") {
    session.stop();
  } else if (word == "abort") {
    session.abort();
  }
}

std::thread startControlReader(int fd, std::shared_ptr<Session> session, platform::RunLoop& loop) {
  return std::thread([fd, session = std::move(session), &loop] {
    readControlLines(
        fd,
        [&](std::string word) {
          loop.async([session, word = std::move(word)] { obey(*session, word); });
        },
        [&] { loop.async([session] { session->abort(); }); });
  });
}

}  // namespace zuvo::speech
