// Unicode text through GLib: the one normal form the helpers compare text in.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zuvo::platform {

// `text` in canonical decomposition (NFD), its case folded too when `foldCase`, so that
// canonically equivalent texts (a precomposed "é" and "e" with a combining accent) compare
// equal. Text holding U+0000 is normalised part by part around it. Nothing when `text` is not
// valid UTF-8: such text has no normal form, and callers decide what it compares equal to.
std::optional<std::string> normalisedText(std::string_view text, bool foldCase = false);

}  // namespace zuvo::platform
