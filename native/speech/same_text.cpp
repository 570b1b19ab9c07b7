#include "speech/same_text.h"

#include <glib.h>

#include <algorithm>
#include <memory>

namespace zuvo::speech {

namespace {

bool isAscii(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The canonical decomposition; null for text that is not valid UTF-8.
std::unique_ptr<char, decltype(&g_free)> decomposed(std::string_view s) {
  return {g_utf8_normalize(s.data(), static_cast<gssize>(s.size()), G_NORMALIZE_NFD), &g_free};
}

}  // namespace

bool sameText(std::string_view a, std::string_view b) {
  if (a == b) return true;
  // ASCII text has one form only; most transcripts end here without normalising.
  if (isAscii(a) && isAscii(b)) return false;
  auto na = decomposed(a), nb = decomposed(b);
  if (!na || !nb) return false;  // invalid bytes: only identical bytes are the same text
  return std::string_view(na.get()) == std::string_view(nb.get());
}

}  // namespace zuvo::speech
