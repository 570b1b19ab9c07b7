// Days counted from 1970-01-01 and the parts of a recurrence rule, as the store's own date
// arithmetic (rule_walks.cpp, zone_rules.cpp) uses them.
#pragma once

#include <libical/ical.h>

#include <ctime>

namespace zuvo::platform {

inline long long floorDiv(long long a, long long b) {
  return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

// The day number of a date of the proleptic Gregorian calendar: days from 1970-01-01, negative
// before it.
inline long long dayNumber(long long year, int month, int day) {
  year -= month <= 2;
  const long long era = floorDiv(year, 400);
  const auto yoe = static_cast<unsigned>(year - era * 400);
  const unsigned doy =
      static_cast<unsigned>((153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1);
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<long long>(doe) - 719468;
}

// 0 for Sunday to 6 of day number `day`: 1970-01-01 was a Thursday.
inline int weekdayOf(long long day) { return static_cast<int>(day + 4 - floorDiv(day + 4, 7) * 7); }

// The UTC calendar fields of day number `day` (taken at noon).
inline tm dayFields(long long day) {
  time_t noon = static_cast<time_t>(day) * 86400 + 43200;
  tm d{};
  gmtime_r(&noon, &d);
  return d;
}

// True when a rule has none of a part (BYDAY, BYMONTH, ...).
inline bool noParts(const short* list) { return list[0] == ICAL_RECURRENCE_ARRAY_MAX; }

}  // namespace zuvo::platform
