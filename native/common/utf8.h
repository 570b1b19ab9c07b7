// UTF-8 as the helpers read it: well-formed sequences, and U+FFFD for each ill-formed part.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zuvo {

// Reads bytes as UTF-8 text, replacing each invalid sequence with U+FFFD.
std::string utf8Text(std::string_view bytes);

bool isValidUtf8(std::string_view bytes);

// Length of the well-formed UTF-8 sequence at s[i], or, when there is none, minus the length
// of its maximal subpart (at least one byte), which is what one U+FFFD replaces.
int utf8Step(std::string_view s, size_t i);

}  // namespace zuvo
