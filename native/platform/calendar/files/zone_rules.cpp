#include "platform/calendar/files/zone_rules.h"

#include <algorithm>
#include <cstdlib>

#include "platform/calendar/files/day_numbers.h"
#include "platform/core/local_time.h"

namespace zuvo::platform {
namespace {

constexpr long long kDay = 86400;
constexpr int kLastYear = 2600;  // beyond any year a query asks libical about

// The year of day number `days`.
int yearOfDay(long long days) {
  days += 719468;
  const long long era = floorDiv(days, 146097);
  const unsigned doe = static_cast<unsigned>(days - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  return static_cast<int>(yoe + era * 400 + (mp >= 10 ? 1 : 0));
}

// The fields of a libical time as seconds from 1970 as if they were UTC.
Instant wallSeconds(const icaltimetype& t) {
  return dayNumber(t.year, t.month, t.day) * kDay + t.hour * 3600 + t.minute * 60 + t.second;
}

int partCount(const short* list) {
  int n = 0;
  while (list[n] != ICAL_RECURRENCE_ARRAY_MAX) ++n;
  return n;
}

// The fewest days `month` has in any year.
int fewestDays(int month) { return month == 2 ? 28 : daysInMonth(2001, month); }

// A time libical read from a well-formed value: anything else leaves the zone unread.
bool wellFormed(const icaltimetype& t) {
  return t.year >= 1 && t.year <= 9999 && t.month >= 1 && t.month <= 12 && t.day >= 1 &&
         t.day <= daysInMonth(t.year, t.month) && t.hour >= 0 && t.hour <= 23 && t.minute >= 0 &&
         t.minute <= 59 && t.second >= 0 && t.second <= 60;
}

// A yearly rule that names days by month, day of the month and weekday only, at least one day
// of which every month has (a numbered weekday from the fourth to the fourth last, without
// days of the month): libical's iterator finds its next day within a few years. Other rules
// may make it search for centuries.
bool walkableYearly(const icalrecurrencetype& r) {
  if (r.freq != ICAL_YEARLY_RECURRENCE || r.interval < 1 || r.rscale || !noParts(r.by_second) ||
      !noParts(r.by_minute) || !noParts(r.by_hour) || !noParts(r.by_year_day) ||
      !noParts(r.by_week_no) || !noParts(r.by_set_pos))
    return false;
  for (int i = 0; r.by_month[i] != ICAL_RECURRENCE_ARRAY_MAX; ++i)
    if (r.by_month[i] < 1 || r.by_month[i] > 12) return false;
  int fewest = 32;
  for (int i = 0; r.by_month_day[i] != ICAL_RECURRENCE_ARRAY_MAX; ++i) {
    if (r.by_month_day[i] < 1 || r.by_month_day[i] > 31) return false;
    fewest = std::min<int>(fewest, r.by_month_day[i]);
  }
  if (!noParts(r.by_month_day) && fewest > 28) return false;
  for (int i = 0; r.by_day[i] != ICAL_RECURRENCE_ARRAY_MAX; ++i) {
    const int position = icalrecurrencetype_day_position(r.by_day[i]);
    if (position != 0 && (std::abs(position) > 4 || !noParts(r.by_month_day))) return false;
  }
  return true;
}

// How many changes the RDATEs and rules of one zone may name in all, up to the last year read
// here, so that libical's own walk of the zone (which its iterator still makes, to compare a
// UTC UNTIL with times in the zone) and offsetAt stay small. An Outlook zone's two rules from
// 1601 name some 2,000, the database's zones fewer.
constexpr int kMostDays = 20000;

}  // namespace

// The day a year that `r` names, when it is one of the forms read here; the offsets, time of
// day and start are the caller's to fill in.
std::optional<ZoneRules::YearlyRule> ZoneRules::oneDayAYear(const icalrecurrencetype& r,
                                                            const icaltimetype& dtstart) {
  if (!walkableYearly(r) || r.interval != 1 || r.count != 0 || partCount(r.by_month) != 1 ||
      partCount(r.by_day) > 1 || (!icaltime_is_null_time(r.until) && r.until.is_date))
    return std::nullopt;
  YearlyRule rule{};
  rule.month = r.by_month[0];
  rule.weekday = -1;
  const int monthDays = partCount(r.by_month_day);
  if (noParts(r.by_day)) {
    // The DTSTART's day of the month, which every year must have.
    if (monthDays != 0 || dtstart.day < 1 || dtstart.day > fewestDays(rule.month)) return std::nullopt;
    rule.day = dtstart.day;
    return rule;
  }
  const int position = icalrecurrencetype_day_position(r.by_day[0]);
  rule.weekday = static_cast<int>(icalrecurrencetype_day_day_of_week(r.by_day[0])) - 1;
  if (rule.weekday < 0 || rule.weekday > 6) return std::nullopt;
  if (position >= 1 && position <= 4 && monthDays == 0) {
    rule.day = 1 + (position - 1) * 7;
  } else if (position == -1 && monthDays == 0) {
    rule.last = true;
  } else if (position == 0 && monthDays == 7) {
    // Seven days in a row: the weekday falls on exactly one of them.
    rule.day = r.by_month_day[0];
    for (int i = 1; i < 7; ++i)
      if (r.by_month_day[i] != rule.day + i) return std::nullopt;
    if (rule.day < 1 || rule.day + 6 > fewestDays(rule.month)) return std::nullopt;
  } else {
    return std::nullopt;
  }
  return rule;
}

// The days of a rule of another form as libical's own walk lists them: UNTIL in UTC moved
// into the TZOFFSETFROM offset, DTSTART itself not repeated, up to the last year read here.
// Each day takes one of `days`; false when libical can't walk the rule or they run out.
template <class F>
bool ZoneRules::libicalDays(icalrecurrencetype r, const icaltimetype& dtstart, long from, int& days,
                            F add) {
  if (icaltime_is_utc(r.until)) {
    icaltime_adjust(&r.until, 0, 0, 0, static_cast<int>(from));
    r.until.zone = nullptr;
  }
  icalrecur_iterator* it = icalrecur_iterator_new(r, dtstart);
  if (!it) return false;
  bool ended = false;
  while (days-- > 0) {
    icaltimetype day = icalrecur_iterator_next(it);
    if (icaltime_is_null_time(day) || day.year > kLastYear) {
      ended = true;
      break;
    }
    if (icaltime_compare(dtstart, day) == 0) continue;
    if (!wellFormed(day)) break;
    add(wallSeconds(day) - from);
  }
  icalrecur_iterator_free(it);
  return ended;
}

std::optional<Instant> ZoneRules::onsetIn(const YearlyRule& rule, int year) {
  if (year < rule.firstYear) return std::nullopt;
  int day = rule.day;
  if (rule.weekday >= 0) {
    if (rule.last) {
      int last = daysInMonth(year, rule.month);
      day = last - (weekdayOf(dayNumber(year, rule.month, last)) - rule.weekday + 7) % 7;
    } else {
      day += (rule.weekday - weekdayOf(dayNumber(year, rule.month, day)) + 7) % 7;
    }
  }
  Instant at = dayNumber(year, rule.month, day) * kDay + rule.seconds - rule.from;
  if (at <= rule.start) return std::nullopt;  // the rule's days start after its DTSTART
  return at;
}

std::optional<ZoneRules> ZoneRules::read(icalcomponent* vtimezone) {
  ZoneRules zone;
  int days = kMostDays;
  for (icalcomponent* c = icalcomponent_get_first_component(vtimezone, ICAL_ANY_COMPONENT); c;
       c = icalcomponent_get_next_component(vtimezone, ICAL_ANY_COMPONENT)) {
    icalcomponent_kind kind = icalcomponent_isa(c);
    if (kind != ICAL_XSTANDARD_COMPONENT && kind != ICAL_XDAYLIGHT_COMPONENT) continue;
    std::optional<icaltimetype> dtstart;
    std::optional<long> to, from;
    for (icalproperty* p = icalcomponent_get_first_property(c, ICAL_ANY_PROPERTY); p;
         p = icalcomponent_get_next_property(c, ICAL_ANY_PROPERTY)) {
      switch (icalproperty_isa(p)) {
        case ICAL_DTSTART_PROPERTY: dtstart = icalproperty_get_dtstart(p); break;
        case ICAL_TZOFFSETTO_PROPERTY: to = icalproperty_get_tzoffsetto(p); break;
        case ICAL_TZOFFSETFROM_PROPERTY: from = icalproperty_get_tzoffsetfrom(p); break;
        default: break;
      }
    }
    if (to && !from) from = to;     // a zone without changes may leave TZOFFSETFROM out
    if (!dtstart || !to) continue;  // not an observance libical reads either
    // Offsets of a day or more (no zone has them) would break the search of offsetAt.
    if (!wellFormed(*dtstart) || std::abs(*to) >= kDay || std::abs(*from) >= kDay) return std::nullopt;
    const Instant startWall = wallSeconds(*dtstart);
    const int seconds = dtstart->hour * 3600 + dtstart->minute * 60 + dtstart->second;
    zone.changes_.push_back({startWall - *from, *to, *from});
    for (icalproperty* p = icalcomponent_get_first_property(c, ICAL_ANY_PROPERTY); p;
         p = icalcomponent_get_next_property(c, ICAL_ANY_PROPERTY)) {
      icalproperty_kind what = icalproperty_isa(p);
      if (what == ICAL_RDATE_PROPERTY) {
        icaldatetimeperiodtype rdate = icalproperty_get_rdate(p);
        if (icaltime_is_null_time(rdate.time) || !wellFormed(rdate.time) || --days < 0)  // or a PERIOD
          return std::nullopt;
        Instant at;
        if (rdate.time.is_date)
          at = dayNumber(rdate.time.year, rdate.time.month, rdate.time.day) * kDay + seconds;
        else at = wallSeconds(rdate.time) - (icaltime_is_utc(rdate.time) ? 0 : *from);
        zone.changes_.push_back({at, *to, *from});
        continue;
      }
      if (what != ICAL_RRULE_PROPERTY) continue;
      icalrecurrencetype r = icalproperty_get_rrule(p);
      const bool open = icaltime_is_null_time(r.until);
      std::optional<YearlyRule> rule = oneDayAYear(r, *dtstart);
      if (!rule) {
        // Other forms appear in the zone database's history, each ended by UNTIL: libical's
        // iterator lists their few days, once, and so those of odder zones up to the last
        // year read here.
        if (!walkableYearly(r) || (!open && !wellFormed(r.until)) ||
            !libicalDays(r, *dtstart, *from, days, [&](Instant at) {
              zone.changes_.push_back({at, *to, *from});
            }))
          return std::nullopt;
        continue;
      }
      rule->from = *from;
      rule->to = *to;
      rule->seconds = seconds;
      rule->firstYear = dtstart->year;
      rule->start = startWall - *from;
      if (open) {
        days -= std::max(kLastYear - rule->firstYear, 0);
        if (days < 0) return std::nullopt;
        zone.open_.push_back(*rule);
        continue;
      }
      // A UTC UNTIL is read in the TZOFFSETFROM offset, as the change times are.
      if (!wellFormed(r.until)) return std::nullopt;
      const Instant until = wallSeconds(r.until) - (icaltime_is_utc(r.until) ? 0 : *from);
      const int lastYear = std::min(r.until.year + 1, kLastYear);
      for (int year = rule->firstYear; year <= lastYear; ++year) {
        if (--days < 0) return std::nullopt;
        std::optional<Instant> at = onsetIn(*rule, year);
        if (!at) continue;
        if (*at > until) break;
        zone.changes_.push_back({*at, *to, *from});
      }
    }
  }
  std::stable_sort(zone.changes_.begin(), zone.changes_.end(),
                   [](const Change& a, const Change& b) { return a.at < b.at; });
  return zone;
}

long ZoneRules::offsetAt(Instant instant) const {
  bool found = false;
  Instant latest = 0;
  long offset = 0;
  auto after = std::upper_bound(changes_.begin(), changes_.end(), instant,
                                [](Instant t, const Change& c) { return t < c.at; });
  if (after != changes_.begin()) {
    found = true;
    latest = std::prev(after)->at;
    offset = std::prev(after)->offset;
  }
  // A rule's change of the year before may fall a day into this one, and next year's may
  // fall in this one's last day: from next year back, the first change not later is its
  // latest.
  const int year = yearOfDay(floorDiv(instant, kDay));
  for (const YearlyRule& rule : open_) {
    for (int y = year + 1; y >= year - 2 && y >= rule.firstYear; --y) {
      std::optional<Instant> at = onsetIn(rule, y);
      if (!at || *at > instant) continue;
      if (!found || *at > latest) found = true, latest = *at, offset = rule.to;
      break;
    }
  }
  if (!found) return changes_.empty() ? 0 : changes_.front().previous;
  return offset;
}

}  // namespace zuvo::platform
