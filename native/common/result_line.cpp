#include "common/result_line.h"
#include "common/utf8.h"

#include <signal.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

namespace zuvo {
namespace {

// Marks, in the high bit of each byte, the bytes of `w` that need a look: all but ASCII from
// the space on other than '"', '\\' and '/'. Each of them is marked; a borrow may mark a byte
// above one of them as well, which costs the loop below a look at a plain byte, no more, as
// it only skips the bytes before the first mark.
std::uint64_t needingALook(std::uint64_t w) {
  constexpr std::uint64_t ones = 0x0101010101010101, highs = 0x8080808080808080;
  auto zeroBytes = [](std::uint64_t x) { return (x - ones) & ~x & highs; };
  std::uint64_t controls = (w - ones * 0x20) & ~w & highs;
  return (w & highs) | controls | zeroBytes(w ^ (ones * '"')) | zeroBytes(w ^ (ones * '\\')) |
         zeroBytes(w ^ (ones * '/'));
}

// How many bytes of a word in memory order come before its first marked byte.
size_t beforeFirstMark(std::uint64_t marks) {
  int bits =
      std::endian::native == std::endian::little ? std::countr_zero(marks) : std::countl_zero(marks);
  return static_cast<size_t>(bits) / 8;
}

// Appends the content of a JSON string holding `s`: escapes what JSON requires, and "/" as
// the host expects; ASCII that needs none, and every multi-byte character, is copied in runs.
// Fails on text that is not valid UTF-8, leaving part of it appended.
bool appendEscaped(std::string& out, std::string_view s) {
  out.reserve(out.size() + s.size());
  size_t copied = 0;
  for (size_t i = 0; i < s.size();) {
    if (i + 8 <= s.size()) {  // most of a text: runs of bytes that go as they are
      std::uint64_t w;
      std::memcpy(&w, s.data() + i, 8);
      std::uint64_t marks = needingALook(w);
      if (marks == 0) {
        i += 8;
        continue;
      }
      i += beforeFirstMark(marks);
    }
    auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80) {
      int n = utf8Step(s, i);
      if (n < 0) return false;
      i += static_cast<size_t>(n);
      continue;
    }
    if (c >= 0x20 && c != '"' && c != '\\' && c != '/') {
      ++i;
      continue;
    }
    out.append(s.data() + copied, i - copied);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '/': out += "\\/"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default: {
        static const char hex[] = "0123456789abcdef";
        out += "\\u00";
        out += hex[c >> 4];
        out += hex[c & 0xF];
      }
    }
    copied = ++i;
  }
  out.append(s.data() + copied, s.size() - copied);
  return true;
}

bool writeString(std::string& out, std::string_view s) {
  out += '"';
  if (!appendEscaped(out, s)) return false;
  out += '"';
  return true;
}

// About the length of the line form, for its one allocation: exact for escaped text, at least
// the text for the rest, and room for a number.
size_t sizeHint(const Json& j);

size_t sizeHint(const Json::Object& o) {
  size_t size = 2;
  for (const auto& [key, value] : o) size += key.size() + 3 + sizeHint(value) + 1;
  return size;
}

size_t sizeHint(const Json& j) {
  const auto& v = j.value();
  if (auto* s = std::get_if<std::string>(&v)) return s->size() + 2;
  if (auto* t = std::get_if<JsonText>(&v)) return t->size() + 2;
  if (auto* o = std::get_if<Json::Object>(&v)) return sizeHint(*o);
  size_t size = 24;
  if (auto* a = std::get_if<Json::Array>(&v))
    for (const Json& item : *a) size += sizeHint(item) + 1;
  return size;
}

bool write(std::string& out, const Json& j);

bool writeObject(std::string& out, const Json::Object& o) {
  out += '{';
  bool first = true;
  for (const auto& [key, value] : o) {
    if (!first) out += ',';
    first = false;
    if (!writeString(out, key)) return false;
    out += ':';
    if (!write(out, value)) return false;
  }
  out += '}';
  return true;
}

bool write(std::string& out, const Json& j) {
  const auto& v = j.value();
  if (auto* b = std::get_if<bool>(&v)) {
    out += *b ? "true" : "false";
  } else if (auto* i = std::get_if<std::int64_t>(&v)) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, *i);
    out.append(buf, r.ptr);
  } else if (auto* d = std::get_if<double>(&v)) {
    if (!std::isfinite(*d)) return false;
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, *d);  // shortest text that reads back exactly
    out.append(buf, r.ptr);
  } else if (auto* s = std::get_if<std::string>(&v)) {
    return writeString(out, *s);
  } else if (auto* t = std::get_if<JsonText>(&v)) {
    out += '"';
    for (const std::string& piece : t->pieces()) out += piece;
    out += '"';
  } else if (auto* a = std::get_if<Json::Array>(&v)) {
    out += '[';
    for (size_t k = 0; k < a->size(); ++k) {
      if (k) out += ',';
      if (!write(out, (*a)[k])) return false;
    }
    out += ']';
  } else {
    return writeObject(out, std::get<Json::Object>(v));
  }
  return true;
}

}  // namespace

std::optional<JsonText> JsonText::escape(std::string_view text) {
  JsonText escaped;
  std::string piece;
  piece.reserve(text.size() + text.size() / 16 + 16);  // a line feed to each line or so
  if (!appendEscaped(piece, text)) return std::nullopt;
  escaped.size_ = piece.size();
  escaped.pieces_.push_back(std::move(piece));
  return escaped;
}

JsonText JsonText::join(std::vector<JsonText> texts, const JsonText& separator) {
  JsonText joined;
  size_t pieces = 0;
  for (const JsonText& text : texts) pieces += text.pieces_.size() + separator.pieces_.size();
  joined.pieces_.reserve(pieces);
  for (JsonText& text : texts) {
    if (&text != &texts.front()) {
      joined.pieces_.insert(joined.pieces_.end(), separator.pieces_.begin(), separator.pieces_.end());
      joined.size_ += separator.size_;
    }
    std::move(text.pieces_.begin(), text.pieces_.end(), std::back_inserter(joined.pieces_));
    joined.size_ += text.size_;
  }
  return joined;
}

std::optional<std::string> serialize(const Json::Object& object) {
  std::string out;
  out.reserve(sizeHint(object) + 1);  // and the line feed emit() adds
  if (!writeObject(out, object)) return std::nullopt;
  return out;
}

void lineBufferStdout() { std::setvbuf(stdout, nullptr, _IOLBF, 0); }

void emit(const Json::Object& object) {
  auto line = serialize(object);
  if (!line) return;
  *line += '\n';
  // A line the host can no longer read ends the process by SIGPIPE, as the host expects of
  // a closed pipe: libraries that a request loads (GDBus for one) set the signal aside.
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigaction(SIGPIPE, &dfl, nullptr);
  sigset_t pipeSignal;
  sigemptyset(&pipeSignal);
  sigaddset(&pipeSignal, SIGPIPE);
  pthread_sigmask(SIG_UNBLOCK, &pipeSignal, nullptr);
  std::fwrite(line->data(), 1, line->size(), stdout);
}

namespace {
FailHook failHook = nullptr;
}  // namespace

void setFailHook(FailHook hook) { failHook = hook; }

void fail(std::string_view message) {
  if (failHook) failHook(message);
  emit({{"error", message}});
  std::exit(1);
}

}  // namespace zuvo
