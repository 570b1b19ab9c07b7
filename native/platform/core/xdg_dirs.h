// The user's base folders, by the XDG base-directory rules.
#pragma once

#include <string>
#include <string_view>

namespace zuvo::platform {

// The folder that `variable` (XDG_CONFIG_HOME, XDG_DATA_HOME, XDG_CACHE_HOME) names, or
// `underHome` inside the home folder when it is unset or not absolute; "" when there is no
// home folder either. The home folder is HOME when absolute, else the user's passwd entry.
std::string xdgHome(const char* variable, std::string_view underHome);

}  // namespace zuvo::platform
