// The running executable's own property list, embedded at link time in its ELF section
// __info_plist. Only code linked into the executable itself sees it (a dlopen'd module has a
// section table of its own): read what a module needs here and hand it the text.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zuvo::platform {

// The string value of `key` in the root dictionary, or nothing when the executable carries
// no list or the list has no such string.
std::optional<std::string> infoPlistValue(std::string_view key);

}  // namespace zuvo::platform
