// Wall-clock time in the process's own time zone, shared by the date texts of zuvo-system
// and the calendar store's floating and all-day times, so that both read a local time alike.
#pragma once

#include <ctime>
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

// The instant of the valid wall-clock time `local` in a zone whose offset from UTC (seconds
// east) at an instant is offsetAt(instant): the one rule by which the process's zone and the
// zones named in calendar files read a wall-clock time. A time that a daylight-saving change
// skips is read with the offset in force before the change; a time that it repeats is the
// earlier of the two.
template <class OffsetAt>
Instant wallClockInstant(const LocalFields& local, OffsetAt offsetAt) {
  tm asUtc{};
  asUtc.tm_year = local.year - 1900;
  asUtc.tm_mon = local.month - 1;
  asUtc.tm_mday = local.day;
  asUtc.tm_hour = local.hour;
  asUtc.tm_min = local.minute;
  asUtc.tm_sec = local.second;
  const Instant wall = timegm(&asUtc);
  // The offsets a day before and a day after cover every change near this time.
  const long before = offsetAt(wall - 86400), after = offsetAt(wall + 86400);
  if (before == after) return wall - before;  // no change near: the common case
  // An offset is right for the time when the instant it gives is in force under it.
  auto fits = [&](long offset) { return offsetAt(wall - offset) == offset; };
  Instant best = 0;
  bool found = false;
  for (long offset : {before, after}) {
    if (fits(offset) && (!found || wall - offset < best)) {
      best = wall - offset;
      found = true;
    }
  }
  if (found) return best;
  // Also an offset in force only between the two (a double change within two days).
  const long here = offsetAt(wall - before);
  if (fits(here)) return wall - here;
  return wall - before;  // skipped: the offset before the change
}

// Days in that month of the Gregorian calendar.
int daysInMonth(int year, int month);

// The IANA name of the process's time zone ("Europe/Berlin", "UTC"), or "" when the zone
// has none (a POSIX rule string in TZ).
std::string processZoneName();

}  // namespace zuvo::platform
