// KDE Plasma's colour scheme: which one the user's session shows, and switching between its
// Breeze light and dark schemes the way Plasma's own settings do.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zuvo::platform {

// Whether this is a Plasma session: XDG_CURRENT_DESKTOP, the desktop's own colon-separated
// list of names, holds "KDE".
bool plasmaSession();

// Whether the colour scheme in kdeglobals (the user's, then those of XDG_CONFIG_DIRS) is a
// dark one: BreezeDark is, the other Breeze schemes are not; any other scheme is dark when its
// window background is, as kdeglobals or else the scheme's own file gives it. No scheme and
// no colours: Plasma's default, light.
bool plasmaSchemeIsDark();

// Whether a colour, as KConfig writes one ("r,g,b", "r,g,b,a" or "#rrggbb"), is dark: its
// luma (Rec. 709 weights) below the middle. Nothing for text that is no colour.
std::optional<bool> isDarkColor(std::string_view value);

// The name of Plasma's Breeze light or dark colour scheme among the installed ones:
// "BreezeDark", and "BreezeLight", or "Breeze" on Plasma versions before the light one had
// that name.
std::string breezeScheme(bool dark);

// Switches Plasma to breezeScheme(dark) with plasma-apply-colorscheme. False when that scheme
// or that program is not installed, or the program fails, has not finished within a few
// seconds, or leaves kdeglobals naming another scheme.
bool applyPlasmaScheme(bool dark);

}  // namespace zuvo::platform
