#include "platform/glib/normal_form.h"

#include <glib.h>

namespace zuvo::platform {
namespace {

// GLib's text functions stop at U+0000: this takes one part without any.
std::optional<std::string> normalisedPart(std::string_view s, bool foldCase) {
  gchar* n = g_utf8_normalize(s.data(), static_cast<gssize>(s.size()), G_NORMALIZE_NFD);
  if (!n) return std::nullopt;
  std::string out = n;
  g_free(n);
  if (!foldCase) return out;
  gchar* f = g_utf8_casefold(out.c_str(), static_cast<gssize>(out.size()));
  // Folding can leave text that is no longer in normal form (a folded precomposed letter).
  gchar* again = g_utf8_normalize(f, -1, G_NORMALIZE_NFD);
  out = again ? again : f;
  g_free(again);
  g_free(f);
  return out;
}

}  // namespace

std::optional<std::string> normalisedText(std::string_view text, bool foldCase) {
  std::string out;
  size_t at = 0;
  for (size_t nul; (nul = text.find('\0', at)) != std::string_view::npos; at = nul + 1) {
    auto part = normalisedPart(text.substr(at, nul - at), foldCase);
    if (!part) return std::nullopt;
    out += *part;
    out += '\0';
  }
  auto last = normalisedPart(text.substr(at), foldCase);
  if (!last) return std::nullopt;
  return out + *last;
}

}  // namespace zuvo::platform
