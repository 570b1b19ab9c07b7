// EDS's local backend (calendars "On This Computer") answers a new event once the event is in
// the factory's memory, and writes its file only when the factory's main loop is next idle: a
// factory that is killed in between loses an event it acknowledged. The file is the one copy
// that outlives the factory, so a save to such a calendar counts once the event is in it.
#pragma once

#include <libedataserver/libedataserver.h>

#include <optional>
#include <string>

namespace zuvo::platform {

// The file the local backend keeps the calendar in; nothing for a calendar of another backend
// (those write to their own cache or server in the call itself).
std::optional<std::string> localCalendarFile(ESourceRegistry* registry, ESource* source);

// Whether the calendar file holds an object with this UID; false when it cannot be read.
bool fileHoldsUid(const std::string& path, const std::string& uid);

}  // namespace zuvo::platform
