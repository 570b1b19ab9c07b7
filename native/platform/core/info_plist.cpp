/*
 * Finds a string value in the property list the linker placed in the executable's own __info_plist
 * section, reading it in place between the section's start and stop symbols. infoPlistValue scans
 * each <key> element in order and compares its unescaped text with the key. It then takes the
 * <string> that follows after whitespace. unescapeXml turns entity and character references in
 * both back into UTF-8 text. No XML parser is used, so only that flat key-then-string layout is
 * understood.
 */
#include "platform/core/info_plist.h"

// The linker defines these for the section when the executable has one; weak, so that a
// program without an embedded list links and simply has none.
extern "C" {
extern const char __start___info_plist[] __attribute__((weak));
extern const char __stop___info_plist[] __attribute__((weak));
}

namespace zuvo::platform {
namespace {

// Turns the five predefined entities and numeric character references back into text.
std::string unescapeXml(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '&') {
      out += s[i];
      continue;
    }
    size_t semi = s.find(';', i);
    // An ampersand with no semicolon after it is kept as it stands, together with the rest of the
    // text.
    if (semi == std::string_view::npos) return out + std::string(s.substr(i));
    std::string_view name = s.substr(i + 1, semi - i - 1);
    if (name == "amp") out += '&';
    else if (name == "lt") out += '<';
    else if (name == "gt") out += '>';
    else if (name == "quot") out += '"';
    else if (name == "apos") out += '\'';
    else if (name.size() > 1 && name[0] == '#') {
      // "&#x41;" reads 41 in hex and "&#65;" reads 65 in decimal; both give 'A'.
      unsigned long cp = name[1] == 'x' ? std::stoul(std::string(name.substr(2)), nullptr, 16)
                                        : std::stoul(std::string(name.substr(1)));
      // The code point becomes one to four UTF-8 bytes by its size. 0xE9 lies between 0x80 and
      // 0x800 and becomes 0xC3 0xA9.
      if (cp < 0x80) {
        out += static_cast<char>(cp);
      } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
      } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
      } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
      }
    } else {
      // An unknown name is copied through with its ampersand and semicolon.
      out += std::string(s.substr(i, semi - i + 1));
    }
    // The loop's ++i then steps past the semicolon.
    i = semi;
  }
  return out;
}

std::string_view skipSpace(std::string_view s) {
  while (!s.empty() && (s[0] == ' ' || s[0] == '\t' || s[0] == '\n' || s[0] == '\r')) s.remove_prefix(1);
  return s;
}

}  // namespace

std::optional<std::string> infoPlistValue(std::string_view key) {
  // Being weak, both symbols are null in an executable without the section.
  if (!__start___info_plist || !__stop___info_plist) return std::nullopt;
  std::string_view plist(__start___info_plist,
                         static_cast<size_t>(__stop___info_plist - __start___info_plist));
  // Our lists are one flat dictionary of strings: a key is followed by its value.
  constexpr std::string_view keyOpen = "<key>", keyClose = "</key>";
  constexpr std::string_view stringOpen = "<string>", stringClose = "</string>";
  // Each search resumes one past the last match, so a key that doesn't match only moves the scan
  // on.
  for (size_t at = plist.find(keyOpen); at != std::string_view::npos; at = plist.find(keyOpen, at + 1)) {
    size_t start = at + keyOpen.size();
    size_t end = plist.find(keyClose, start);
    if (end == std::string_view::npos) return std::nullopt;
    if (unescapeXml(plist.substr(start, end - start)) != key) continue;
    std::string_view rest = skipSpace(plist.substr(end + keyClose.size()));
    // A matching key followed by anything but a <string> ends the search with nothing; later keys
    // are not tried.
    if (!rest.starts_with(stringOpen)) return std::nullopt;
    rest.remove_prefix(stringOpen.size());
    size_t close = rest.find(stringClose);
    if (close == std::string_view::npos) return std::nullopt;
    return unescapeXml(rest.substr(0, close));
  }
  return std::nullopt;
}

}  // namespace zuvo::platform
