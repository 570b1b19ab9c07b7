/*
 * Reads and sets one display's brightness through functions looked up in the display-services
 * object on each call. Callers get a whole percent and the framework gets a 0-to-1 fraction. Each
 * operation picks the display with screen() and ends the run through fail() when the function is
 * missing or refuses that display.
 */
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "common/result_line.h"
#include "system/settings/framework_loader.h"
#include "system/settings/settings.h"

namespace zuvo::system {

std::string externalOnly;

platform::DisplayId chooseScreen(const std::vector<platform::Display>& online) {
  for (const auto& display : online)
    if (display.builtin) return display.id;
  return online.empty() ? 0 : online.front().id;
}

platform::DisplayId screen() { return chooseScreen(platform::onlineDisplays()); }

std::int64_t brightness() {
  auto get =
      symbol<std::int32_t(std::uint32_t, float*)>(displayServices, "DisplayServicesGetBrightness");
  if (!get) fail("This Mac's brightness can't be read.");
  float fraction = 0;
  if (get(screen(), &fraction) != 0) fail(externalOnly);
  // In float, as the framework answers; std::round takes halves away from zero.
  float percent = std::round(fraction * 100.0f);
  // The negated test also catches NaN and keeps the cast in range; a fraction of 0.375 gives 37.5,
  // rounded to 38.
  if (!(percent >= -0x1p63f && percent < 0x1p63f)) fail("This Mac's brightness can't be read.");
  return static_cast<std::int64_t>(percent);
}

void setBrightness(std::int64_t percent) {
  auto set = symbol<std::int32_t(std::uint32_t, float)>(displayServices, "DisplayServicesSetBrightness");
  if (!set) fail("This Mac's brightness can't be set from Zuvo.");
  platform::DisplayId display = screen();
  float fraction = static_cast<float>(std::clamp<std::int64_t>(percent, 0, 100)) / 100.0f;
  if (set(display, fraction) != 0) fail(externalOnly);
}

}  // namespace zuvo::system
