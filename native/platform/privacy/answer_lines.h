// The line format of the privacy answers file, shared by its reader and its writer.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zuvo::platform {

// The most that is read of the file to rewrite it. Reading a status has no bound: the file
// is scanned line by line (see privacyStatus), so a large file of comments or other lines
// never hides an answer.
constexpr size_t kPrivacyFileLimit = 64 * 1024 * 1024;

// Lines longer than this are not "service=word" lines.
constexpr size_t kPrivacyLineLimit = 64 * 1024;

// The word of the last "service=word" line for `service` (blanks around either side and
// lines starting with "#" are ignored), or nothing when there is none.
std::optional<std::string_view> privacyLineValue(std::string_view text, std::string_view service);

// `text` with every line for `service` replaced by one "service=word" line, kept where the
// first one stood (appended when there was none); other lines and comments stay as they are.
std::string withPrivacyLine(std::string_view text, std::string_view service, std::string_view word);

}  // namespace zuvo::platform
