// Where the user's session bus is, decided without starting one.
#pragma once

#include <optional>
#include <string>

namespace zuvo::platform {

// The D-Bus address of the session bus the user's desktop runs: DBUS_SESSION_BUS_ADDRESS when
// it is set, else the socket XDG_RUNTIME_DIR/bus when there is one. Nothing when no session
// bus is known, which is an ordinary answer (a console or a service without a desktop). An
// "autolaunch:" address counts as none: it would have a bus of our own started.
std::optional<std::string> sessionBusAddress();

}  // namespace zuvo::platform
