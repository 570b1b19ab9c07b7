// A zone's offsets from UTC worked out from its VTIMEZONE with plain date arithmetic.
#pragma once

#include <libical/ical.h>

#include <optional>
#include <vector>

#include "platform/calendar/store.h"

namespace zuvo::platform {

// The offsets of a VTIMEZONE whose observances change at their DTSTART, at RDATEs and by
// yearly rules that name one day a year: a numbered weekday of a month (BYDAY=-1SU;BYMONTH=3),
// a weekday within seven days of a month (BYDAY=SU;BYMONTHDAY=8,...,14) or a day of a month
// (BYMONTH=4), each with or without UNTIL. That is every zone of the zone database as libical
// writes it and every zone Outlook and Exchange put in their files. Yearly rules of other
// forms that libical's iterator walks quickly (more days a year, INTERVAL, COUNT) are listed
// by it, once, up to the last year a query may ask about.
//
// libical works the same changes out by walking each rule with its recurrence iterator, which
// steps through ICU's calendar, from the rule's start up to the year asked about: for a zone
// whose rules start in 1601, as Outlook writes them, about 10 ms a zone and process, which was
// most of a warm query. The answers are libical's for the same VTIMEZONE
// (icaltimezone_get_utc_offset_of_utc_time), read the way libical reads it: DTSTART is always
// a change, a local change time is in the TZOFFSETFROM offset, a UTC RDATE and UNTIL are
// UTC, a DATE RDATE has the DTSTART's time of day and is not shifted, and an instant before
// every change has the first change's TZOFFSETFROM.
class ZoneRules {
 public:
  // Nothing when an observance uses another form (other frequencies, BYSETPOS, a fifth
  // weekday, a PERIOD, a malformed time, an offset of a day or more), or when its rules name
  // more than 20,000 days in all: libical's own walk of such a zone may take hours (a rule
  // every second from 1601), so the store uses it only for the zone database's own zones.
  static std::optional<ZoneRules> read(icalcomponent* vtimezone);

  // Seconds east of UTC at `instant`.
  long offsetAt(Instant instant) const;

 private:
  struct Change {
    Instant at;
    long offset, previous;
  };
  // A yearly rule: the day it names in each year, at a local time.
  struct YearlyRule {
    long from, to;
    int month, day;  // the day of the month, or with a weekday the first day it may fall on
    int weekday;     // 0 (Sunday) to 6; -1: the day itself
    bool last;       // the last such weekday of the month
    int seconds;     // the local time of day of the change
    int firstYear;
    Instant start;  // DTSTART as an instant; later days only
  };
  static std::optional<YearlyRule> oneDayAYear(const icalrecurrencetype& r, const icaltimetype& dtstart);
  template <class F>
  static bool libicalDays(icalrecurrencetype r, const icaltimetype& dtstart, long from, int& days,
                          F add);
  static std::optional<Instant> onsetIn(const YearlyRule& rule, int year);

  std::vector<Change> changes_;   // by instant: DTSTARTs, RDATEs, the days of rules with UNTIL
  std::vector<YearlyRule> open_;  // rules without end, worked out for the years asked about
};

}  // namespace zuvo::platform
