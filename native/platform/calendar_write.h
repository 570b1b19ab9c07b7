// Changes to the files of the calendar store. Every change replaces a whole file atomically
// (privacy_replace_file.h); a change to an existing file is made under its lock, from what
// the file holds at that moment, so concurrent writers lose nothing.
#pragma once

#include <optional>
#include <string>

#include "platform/calendar_item.h"
#include "platform/calendar_store.h"

namespace zuvo::platform {

// A new random identifier in the UUID form.
std::string freshUid();

// The iCalendar text of a new event. Timed events are written in `zoneName` (an IANA name
// the zone database knows) as TZID with that plain name, else in UTC; all-day events as
// dates, DTEND the day after the last.
std::string newEventText(const NewEventData& event, const std::string& uid, const std::string& zoneName);

enum class StoredAs : char { single = 'S', occurrence = 'O', override = 'R' };

// Takes one occurrence out of the file: a single event's file goes; an occurrence of a
// series gets an exception in the series; an override goes and its original time becomes
// an exception. False when the file is gone, does not parse, or lacks that event.
bool removeOccurrence(const std::string& path, const std::string& uid, StoredAs kind,
                      const std::optional<CalTime>& original);

}  // namespace zuvo::platform
