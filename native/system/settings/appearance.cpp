#include "common/result_line.h"
#include "platform/settings/user_defaults.h"
#include "system/settings/framework_loader.h"
#include "system/settings/settings.h"

namespace zuvo::system {

bool isDarkStyle(const std::optional<std::string>& style) { return style == "Dark"; }

bool darkMode() { return isDarkStyle(platform::userDefaultString("AppleInterfaceStyle")); }

void setDarkMode(bool dark) {
  auto setTheme = symbol<void(bool)>(skyLight, "SLSSetAppearanceThemeLegacy");
  if (!setTheme) fail("Dark mode can't be switched from Zuvo on this Mac.");
  setTheme(dark);
}

}  // namespace zuvo::system
