// Changes to the files of the calendar store. Every change replaces a whole file atomically
// (core/atomic_file.h); a change to an existing file is made under its lock, from what
// the file holds at that moment, so concurrent writers lose nothing.
#pragma once

#include <optional>
#include <string>

#include "platform/calendar/files/item.h"
#include "platform/calendar/store.h"
#include "platform/core/result.h"

namespace zuvo::platform {

// A new random identifier in the UUID form.
std::string freshUid();

// The iCalendar text of a new event. Timed events are written in `zoneName` (an IANA name
// the zone database knows) as TZID with that plain name, else in UTC; all-day events as
// dates, DTEND the day after the last.
std::string newEventText(const NewEventData& event, const std::string& uid, const std::string& zoneName);

enum class StoredAs : char { single = 'S', occurrence = 'O', override = 'R' };

// One listed occurrence, as removal finds it again: the file, and the component as it read
// when it was listed (its UID, title and start; for an override its RECURRENCE-ID, for an
// occurrence of a series the original start of that occurrence).
struct StoredRef {
  std::string path, uid;
  StoredAs kind = StoredAs::single;
  std::optional<CalTime> original;
  std::optional<std::string> summary;
  CalTime start;
};

// A reference as one text that holds any bytes, and back; an Error for a damaged text.
std::string encodeRef(const StoredRef& ref);
Result<StoredRef> decodeRef(std::string_view text);

// Takes one occurrence out of its file, from what the file holds now, under its lock: a
// single event's component goes; an occurrence of a series gets an exception in the series;
// an override goes and its original time becomes an exception. Everything else in the file
// stays (other events, to-dos, time zones); the file goes only when nothing else is left.
// An Error, with nothing changed, when the file is gone, does not parse, no longer holds that
// component as it was listed, or can't be written.
Status removeOccurrence(const StoredRef& ref);

}  // namespace zuvo::platform
