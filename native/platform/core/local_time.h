// Wall-clock time in the process's own time zone, shared by the date texts of zuvo-system
// and the calendar store's floating and all-day times, so that both read a local time alike.
#pragma once

#include <string>

#include "platform/calendar/store.h"

namespace zuvo::platform {

struct LocalFields {
  int year = 1970, month = 1, day = 1, hour = 0, minute = 0, second = 0;
};

// The instant of a valid wall-clock time in the process's zone. A time that a daylight-saving
// change skips is read with the offset in force before the change (02:30 on a spring-forward
// night becomes 03:30 summer time); a time that it repeats is the earlier of the two.
Instant localInstant(const LocalFields& local);

LocalFields localFields(Instant instant);

// Days in that month of the Gregorian calendar.
int daysInMonth(int year, int month);

// The IANA name of the process's time zone ("Europe/Berlin", "UTC"), or "" when the zone
// has none (a POSIX rule string in TZ).
std::string processZoneName();

}  // namespace zuvo::platform
