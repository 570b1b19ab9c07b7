// The displays that are switched on and plugged in, read from the kernel's DRM connectors.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zuvo::platform {

// A display's number: the same for one connector in every call and every process, never 0
// (0 names no display at all).
using DisplayId = std::uint32_t;

struct Display {
  DisplayId id;
  std::string connector;  // the connector's sysfs name, such as "card0-eDP-1"
  bool builtin;           // the computer's own panel: an eDP, LVDS or DSI connector
};

// The displays whose connector reports "connected", ordered by card and then by connector
// name (numbers within names compared as numbers); the first of them is the main display.
// Reads `drmFolder` afresh at every call.
std::vector<Display> onlineDisplays(const std::string& drmFolder = "/sys/class/drm");

// The number of the display on `connector`.
DisplayId displayId(std::string_view connector);

}  // namespace zuvo::platform
