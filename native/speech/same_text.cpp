#include "speech/same_text.h"

#include <algorithm>

#include "platform/glib/normal_form.h"

namespace zuvo::speech {

namespace {

bool isAscii(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

}  // namespace

bool sameText(std::string_view a, std::string_view b) {
  if (a == b) return true;
  // ASCII text has one form only; most transcripts end here without normalising.
  if (isAscii(a) && isAscii(b)) return false;
  auto na = platform::normalisedText(a), nb = platform::normalisedText(b);
  if (!na || !nb) return false;  // invalid bytes: only identical bytes are the same text
  return *na == *nb;
}

}  // namespace zuvo::speech
