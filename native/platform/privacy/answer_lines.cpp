/*
 * Reads and rewrites the privacy answers text line by line. Both privacyLineValue and
 * withPrivacyLine go through eachLine, so they agree on which line is an assignment for a service:
 * a trimmed, uncommented line holding "=", split into a trimmed key and value.
 */
#include "platform/privacy/answer_lines.h"

#include "platform/core/text.h"

namespace zuvo::platform {
namespace {

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// Calls f(line, keyOfLine, valueOfLine) for every line; the key is empty for lines that
// are not assignments.
template <class F>
void eachLine(std::string_view text, F f) {
  for (std::string_view line : linesOf(text)) {
    std::string_view t = trimmed(line), key, value;
    size_t eq = t.find('=');
    // The first "=" splits, so "a = b=c" gives key a and value b=c. Blanks before "#" still make a
    // comment.
    if (!t.empty() && t[0] != '#' && eq != std::string_view::npos) {
      key = trimmed(t.substr(0, eq));
      value = trimmed(t.substr(eq + 1));
    }
    f(line, key, value);
  }
}

}  // namespace

std::optional<std::string_view> privacyLineValue(std::string_view text, std::string_view service) {
  std::optional<std::string_view> found;
  eachLine(text, [&](std::string_view, std::string_view key, std::string_view value) {
    // Each match overwrites the one before, so the last line for the service wins.
    if (!key.empty() && key == service) found = value;
  });
  return found;
}

std::string withPrivacyLine(std::string_view text, std::string_view service, std::string_view word) {
  std::string out, ours = std::string(service) + "=" + std::string(word) + "\n";
  bool placed = false;
  eachLine(text, [&](std::string_view line, std::string_view key, std::string_view) {
    if (!key.empty() && key == service) {
      // Every matching line is dropped; only the first is replaced by ours, which keeps its place.
      if (!placed) out += ours;
      placed = true;
      return;
    }
    out.append(line);
    out += '\n';
  });
  // Each kept line gets a line feed, so the rewritten text ends with one.
  if (!placed) out += ours;
  return out;
}

}  // namespace zuvo::platform
