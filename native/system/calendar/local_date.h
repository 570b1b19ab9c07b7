// Local date-time text: wall-clock time to the minute in the process's time zone,
// "yyyy-MM-ddTHH:mm", the one form of every date and time on the command line and in the
// result lines.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/calendar/store.h"

namespace zuvo::system {

using platform::Instant;

// The process-wide formatter: the time zone, taken once at start-up.
struct LocalFormat {
  std::string zoneName;  // IANA name, or "" when the zone has none
};

// Start-up: takes the process's time zone. Later changes to it do not affect this run.
void createLocalFormat();
const LocalFormat& localFormat();

// The instant of a text in the form, at second 0 of its minute; nothing otherwise.
std::optional<Instant> readLocalDate(std::string_view text);

// The instant of a text in the form, or the end of the run with
// "Not a date and time: " and the text.
Instant localDate(std::string_view text);

// Every instant that a valid text names, earliest first: two for a time that a change back
// from summer time repeats (02:30 on such a night is written for both), else the one of
// readLocalDate.
std::vector<Instant> localDates(std::string_view text);

// For a valid text that a change to summer time skips, how much later the instant it is read
// as shows on the clock (02:30 read as 03:30: an hour); 0 for any other text.
Instant skippedBy(std::string_view text);

// The same for a date that is to be stored: the store keeps the years 0001 to 3000, so a
// date less than a day from either end (where its zone or an all-day end could leave that
// range) is refused with the same message as a text that is not a date.
Instant storableDate(std::string_view text);

// The instant written to the minute; seconds are dropped, not rounded.
std::string localText(Instant instant);

}  // namespace zuvo::system
