// What the store keeps of one .ics file: its events (a master, its overrides, or a single
// event) with the times exactly as written, so that they can be expanded in any window and
// turned to instants in the zone of the process that reads them.
#pragma once

#include <libical/ical.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/result.h"

namespace zuvo::platform {

// A DATE or DATE-TIME value as written in the file.
struct CalTime {
  enum Kind : char { utc = 'U', zoned = 'Z', floating = 'F', date = 'D' };
  Kind kind = floating;
  int year = 1970, month = 1, day = 1, hour = 0, minute = 0, second = 0;
  std::string tzid;  // zoned only
  bool operator==(const CalTime&) const = default;
};

// A time as one short text, and back: the kind's letter, the fields as yyyymmddhhmmss, then
// the TZID as it is (only a zoned time has one). The reading is strict: it takes only what
// appendTimeText writes for a time that parseItem gives.
void appendTimeText(std::string& out, const CalTime& t);
Result<CalTime> timeFromText(std::string_view s);

// An RDATE given as a PERIOD: its occurrence lasts to `end`, or for `duration` seconds, not
// for the length of the series' own.
struct Period {
  CalTime start;
  std::optional<CalTime> end;
  std::optional<long long> duration;
  bool operator==(const Period&) const = default;
};

struct ItemEvent {
  std::string uid;
  std::optional<CalTime> recurrenceId;  // set on an override of one occurrence
  std::optional<std::string> summary, location;
  CalTime start;
  std::optional<CalTime> end;         // DTEND
  std::optional<long long> duration;  // DURATION in seconds, when there is no DTEND
  std::vector<std::string> rrules;    // RRULE values as written
  std::vector<CalTime> rdates, exdates;
  std::vector<Period> periods;  // their starts are among the rdates
  // An override whose RECURRENCE-ID says RANGE=THISANDFUTURE: it changes its occurrence and
  // every later one of the series.
  bool thisAndFuture = false;
  // Which VEVENT of the file this is (0 for the first), as the file was parsed just now.
  size_t component = 0;
  bool repeats() const { return !rrules.empty() || !rdates.empty(); }
};

struct Item {
  std::vector<ItemEvent> events;
  // The file's own VTIMEZONE components, as iCalendar text: a TZID that one of them defines
  // is read through it, whatever the zone database holds under that name.
  std::vector<std::string> zones;
};

// An Error when the text is not an iCalendar object with at least one usable event. A file
// may hold several VCALENDARs (exports joined into one); their events are read in file order.
Result<Item> parseItem(std::string_view text);
// The same, with `scratch` for the text libical is given: a caller that parses many files
// keeps one, so that its room is kept from file to file.
Result<Item> parseItem(std::string_view text, std::string& scratch);

// The text without a leading UTF-8 byte order mark, which Windows tools write and libical
// does not take for one.
std::string_view withoutByteOrderMark(std::string_view text);

// The VCALENDARs of a parsed file: the root, or the ones a file of several holds; and their
// VEVENTs (or a bare VEVENT root) in the order parseItem numbers them.
std::vector<icalcomponent*> calendarsOf(icalcomponent* root);
std::vector<icalcomponent*> veventsOf(icalcomponent* root);

}  // namespace zuvo::platform
