// The settings requests of zuvo-system: Bluetooth power, the dark or light appearance, and
// the brightness of the built-in display. Each operation either returns or ends the run
// through fail() with a message for the user.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/settings/displays.h"

namespace zuvo::system {

// Start-up: the framework paths, from the executable's own location, and externalOnly.
void setSettingsValues();

bool bluetoothOn();
// Requests the power state, then polls it 30 times, pausing after each poll that does not
// show it yet; returns after the last poll whatever it showed.
void setBluetooth(bool on);
// The pause after such a poll, 100 ms; tests replace it to count the pauses.
extern void (*pauseBetweenPolls)();

bool darkMode();
// Ends the run when the theme function is missing or reports that it could not switch.
void setDarkMode(bool dark);
// Whether the user default "AppleInterfaceStyle" names the dark appearance.
bool isDarkStyle(const std::optional<std::string>& style);

// The message for a display whose brightness the framework refuses to read or set.
extern std::string externalOnly;

// The display whose brightness is read and set: the built-in one when it is online,
// otherwise the main display.
platform::DisplayId screen();
// The same choice among `online` (in list order, the main display first; none gives 0).
platform::DisplayId chooseScreen(const std::vector<platform::Display>& online);
std::int64_t brightness();
// Any value: below 0 counts as 0, above 100 as 100.
void setBrightness(std::int64_t percent);

}  // namespace zuvo::system
