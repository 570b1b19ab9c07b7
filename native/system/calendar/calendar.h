// The calendar requests of zuvo-system. Each opens its own store behind the access gate
// (calendar_access.h) and writes its own result line, or ends the run through fail().
#pragma once

#include <string_view>

#include "platform/calendar/store.h"

namespace zuvo::system {

// "calendar calendars": the writable calendars' titles and the default one.
void calendars();

// The writable calendar whose whole title equals `name` ignoring case, the first in store
// order; with no name (or an empty one) the default calendar, else the first writable one.
platform::Calendar calendarNamed(const std::optional<std::string>& name, platform::CalendarStore& store);

// "calendar events <from> <to>": the first 100 events of the window, earliest first.
void events(std::string_view from, std::string_view to);

// "calendar add <json>".
void addEvent(std::string_view json);

// "calendar remove <json>": every event with that title starting at that minute.
void removeEvent(std::string_view json);

// The same requests on a store the caller has opened (behind the access gate, or a test's own):
// everything after the gate.
void calendars(platform::CalendarStore& store);
void events(platform::CalendarStore& store, std::string_view from, std::string_view to);
void addEvent(platform::CalendarStore& store, std::string_view json);
void removeEvent(platform::CalendarStore& store, std::string_view json);

}  // namespace zuvo::system
