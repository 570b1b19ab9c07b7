/*
 * Splits text on a separator or into lines and returns views into the caller's text, which must
 * outlive them.
 */
#include "platform/core/text.h"

namespace zuvo::platform {

std::vector<std::string_view> splitOn(std::string_view s, char separator) {
  std::vector<std::string_view> parts;
  size_t at = 0;
  for (size_t next; (next = s.find(separator, at)) != std::string_view::npos; at = next + 1)
    parts.push_back(s.substr(at, next - at));
  parts.push_back(s.substr(at));
  return parts;
}

std::vector<std::string_view> linesOf(std::string_view text) {
  if (text.empty()) return {};
  std::vector<std::string_view> lines = splitOn(text, '\n');
  // splitOn leaves an empty piece after a final line feed, so without this "a\n" would give two
  // lines.
  if (text.back() == '\n') lines.pop_back();
  return lines;
}

}  // namespace zuvo::platform
