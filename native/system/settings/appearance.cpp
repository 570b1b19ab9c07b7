#include <cstdint>

#include "common/result_line.h"
#include "platform/settings/user_defaults.h"
#include "system/settings/framework_loader.h"
#include "system/settings/settings.h"

namespace zuvo::system {

bool isDarkStyle(const std::optional<std::string>& style) { return style == "Dark"; }

bool darkMode() { return isDarkStyle(platform::userDefaultString("AppleInterfaceStyle")); }

void setDarkMode(bool dark) {
  // A theme function that is there but can't switch (a desktop without the means to) is no
  // better than none: the request must not answer as if the theme had changed.
  auto setTheme = symbol<std::int32_t(bool)>(skyLight, "SLSSetAppearanceThemeLegacy");
  if (!setTheme || setTheme(dark) != 0) fail("Dark mode can't be switched from Zuvo on this Mac.");
}

}  // namespace zuvo::system
