/*
 * Decodes UTF-8 one sequence at a time: utf8Step measures the sequence at an index, and both
 * walkers advance by its absolute value, rejecting or replacing where it is negative.
 */
#include "common/utf8.h"

namespace zuvo {

int utf8Step(std::string_view s, size_t i) {
  auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  if (c < 0x80) return 1;
  int need;
  unsigned char lo = 0x80, hi = 0xBF;
  // C0, C1, lone continuation bytes and F5 to FF start no well-formed sequence, so they reach the
  // last branch and count as one bad byte.
  if (c >= 0xC2 && c <= 0xDF) {
    need = 1;
  } else if (c >= 0xE0 && c <= 0xEF) {
    need = 2;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;  // no surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    need = 3;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return -1;
  }
  size_t k = 1;
  for (; k <= static_cast<size_t>(need); ++k) {
    // A sequence cut off by the end counts the k bytes read so far as its subpart: E2 82 at the
    // end returns -2, which becomes one U+FFFD.
    if (i + k >= s.size()) return -static_cast<int>(k);
    unsigned char n = b(i + k);
    unsigned char l = k == 1 ? lo : 0x80, h = k == 1 ? hi : 0xBF;
    if (n < l || n > h) return -static_cast<int>(k);
  }
  return need + 1;
}

bool isValidUtf8(std::string_view bytes) {
  for (size_t i = 0; i < bytes.size();) {
    int n = utf8Step(bytes, i);
    if (n < 0) return false;
    i += static_cast<size_t>(n);
  }
  return true;
}

std::string utf8Text(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size();) {
    int n = utf8Step(bytes, i);
    if (n > 0) {
      out.append(bytes.substr(i, static_cast<size_t>(n)));
      i += static_cast<size_t>(n);
    } else {
      out += "\xEF\xBF\xBD";
      // -n is at least 1, so the loop always moves forward.
      i += static_cast<size_t>(-n);
    }
  }
  return out;
}

}  // namespace zuvo
