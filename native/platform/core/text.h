// Cutting text into pieces.
#pragma once

#include <string_view>
#include <vector>

namespace zuvo::platform {

// The pieces of `s` between the `separator`s: one more than there are separators, empty
// pieces included ("a,,b" -> "a", "", "b"; "" -> "").
std::vector<std::string_view> splitOn(std::string_view s, char separator);

// The lines of `text` without their line feeds. A last line without a line feed counts; the
// nothing after a final line feed does not ("a\nb\n" -> "a", "b"; "" -> none).
std::vector<std::string_view> linesOf(std::string_view text);

}  // namespace zuvo::platform
