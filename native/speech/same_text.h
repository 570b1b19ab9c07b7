// Whether two transcripts are the same text: canonically equivalent forms (a precomposed "é"
// and "e" with a combining accent) count as equal, so a recogniser that changes only the
// form of its text does not count as having heard something new.
#pragma once

#include <string_view>

namespace zuvo::speech {

bool sameText(std::string_view a, std::string_view b);

}  // namespace zuvo::speech
