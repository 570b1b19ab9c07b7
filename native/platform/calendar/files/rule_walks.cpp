#include "platform/calendar/files/rule_walks.h"

#include <libical/ical.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "platform/calendar/files/day_numbers.h"
#include "platform/calendar/files/expand.h"
#include "platform/calendar/files/expansion_budget.h"
#include "platform/calendar/files/item_zones.h"
#include "platform/core/local_time.h"

namespace zuvo::platform {
namespace {

CalTime like(const CalTime& form, const icaltimetype& t) {
  CalTime c = form;
  c.year = t.year;
  c.month = t.month;
  c.day = t.day;
  c.hour = form.kind == CalTime::date ? 0 : t.hour;
  c.minute = form.kind == CalTime::date ? 0 : t.minute;
  c.second = form.kind == CalTime::date ? 0 : t.second;
  return c;
}

// A rule that only repeats the start every so many days, weeks, months or years. Most
// rules people write are like this, and their occurrences are plain date arithmetic;
// libical's iterator spends most of a query's time in ICU calendar code for them.
bool simpleRule(const icalrecurrencetype& r) {
  return (r.freq == ICAL_DAILY_RECURRENCE || r.freq == ICAL_WEEKLY_RECURRENCE ||
          r.freq == ICAL_MONTHLY_RECURRENCE || r.freq == ICAL_YEARLY_RECURRENCE) &&
         r.interval >= 1 && !r.rscale && noParts(r.by_second) && noParts(r.by_minute) &&
         noParts(r.by_hour) && noParts(r.by_day) && noParts(r.by_month_day) && noParts(r.by_year_day) &&
         noParts(r.by_week_no) && noParts(r.by_month) && noParts(r.by_set_pos);
}

// True while `at` is not past the rule's UNTIL (which is inclusive).
bool beforeUntil(const icalrecurrencetype& r, const CalTime& at) {
  if (icaltime_is_null_time(r.until)) return true;
  if (r.until.is_date || at.kind == CalTime::date)
    return dayNumber(at.year, at.month, at.day) <= dayNumber(r.until.year, r.until.month, r.until.day);
  CalTime until;
  until.kind = icaltime_is_utc(r.until) ? CalTime::utc : CalTime::floating;
  until.year = r.until.year, until.month = r.until.month, until.day = r.until.day;
  until.hour = r.until.hour, until.minute = r.until.minute, until.second = r.until.second;
  // A floating UNTIL is in the start's own frame.
  if (until.kind == CalTime::floating && at.kind == CalTime::zoned) {
    until.kind = CalTime::zoned;
    until.tzid = at.tzid;
  }
  return instantOf(at) <= instantOf(until);
}

// Gives f the start on day number `day` at the time of day `at` holds; false once the year
// 9999 is passed, the rule's UNTIL is, or f says so.
template <class F>
bool giveDay(long day, const icalrecurrencetype& r, CalTime& at, F& f) {
  tm d = dayFields(day);
  if (d.tm_year + 1900 > 9999) return false;
  at.year = d.tm_year + 1900, at.month = d.tm_mon + 1, at.day = d.tm_mday;
  return beforeUntil(r, at) && f(at);
}

// The starts of a simple rule, from the first that may reach `skipBefore` on, until f
// returns false. COUNT counts from the series' start, skipped dates (31 April, 29 February
// of common years) not counted, as for every rule. False when the walk was cut short.
template <class F>
bool eachSimpleStart(const CalTime& start, const icalrecurrencetype& r, Instant skipBefore, F f) {
  long first = dayNumber(start.year, start.month, start.day);
  CalTime at = start;
  if (r.freq == ICAL_DAILY_RECURRENCE || r.freq == ICAL_WEEKLY_RECURRENCE) {
    long step = r.interval * (r.freq == ICAL_WEEKLY_RECURRENCE ? 7 : 1);
    // Every step is a valid date here, so the k-th occurrence is known without walking.
    long k = std::max(0L, (static_cast<long>(skipBefore / 86400) - 2 - first) / step);
    for (long n = 0;; ++n, ++k) {
      if (n >= kMaxSteps || outOfTime()) return false;
      if (r.count > 0 && k >= r.count) return true;
      if (!giveDay(first + k * step, r, at, f)) return true;
    }
  }
  // Months and years: walk them, skipping those without the start's day.
  bool monthly = r.freq == ICAL_MONTHLY_RECURRENCE;
  int counted = 0;
  for (long k = 0;; ++k) {
    if (k >= kMaxSteps || outOfTime()) return false;
    long months = k * r.interval * (monthly ? 1 : 12);
    long index = (start.year * 12L + (start.month - 1)) + months;
    if (index / 12 > 9999) return true;
    at.year = static_cast<int>(index / 12);
    at.month = static_cast<int>(index % 12) + 1;
    if (start.day > daysInMonth(at.year, at.month)) continue;
    at.day = start.day;
    if (r.count > 0 && counted >= r.count) return true;
    ++counted;
    if (!beforeUntil(r, at)) return true;
    // Occurrences long before the window need no instant: only their count matters.
    if (dayNumber(at.year, at.month, at.day) < skipBefore / 86400 - 2) continue;
    if (!f(at)) return true;
  }
}

// Weekly rules that name their weekdays (BYDAY=MO,WE), as servers and Outlook write nearly
// every weekly series. libical's iterator, and the zone conversions it makes on the way,
// were most of a query's time on such files.
// With an interval, weeks that start on another day than Monday or Sunday are left to libical:
// it counts their weeks from another one than the start's, and the store keeps its answers.
bool weeklyByDay(const icalrecurrencetype& r) {
  if (r.freq != ICAL_WEEKLY_RECURRENCE || r.interval < 1 || r.rscale || noParts(r.by_day)) return false;
  if (r.interval > 1 && r.week_start != ICAL_NO_WEEKDAY && r.week_start != ICAL_MONDAY_WEEKDAY &&
      r.week_start != ICAL_SUNDAY_WEEKDAY)
    return false;
  for (int i = 0; r.by_day[i] != ICAL_RECURRENCE_ARRAY_MAX; ++i)
    if (icalrecurrencetype_day_position(r.by_day[i]) != 0) return false;
  return noParts(r.by_second) && noParts(r.by_minute) && noParts(r.by_hour) && noParts(r.by_month_day) &&
         noParts(r.by_year_day) && noParts(r.by_week_no) && noParts(r.by_month) && noParts(r.by_set_pos);
}

// The starts of such a rule, as eachSimpleStart gives those of a simple one: every INTERVAL-th
// week from the one that holds the start (weeks begin on WKST, Monday unless it says), its
// named days from the start's day on, at the start's time of day.
template <class F>
bool eachWeeklyStart(const CalTime& start, const icalrecurrencetype& r, Instant skipBefore, F f) {
  bool named[7] = {};
  for (int i = 0; r.by_day[i] != ICAL_RECURRENCE_ARRAY_MAX; ++i) {
    int day = static_cast<int>(icalrecurrencetype_day_day_of_week(r.by_day[i])) - 1;
    if (day >= 0 && day < 7) named[day] = true;
  }
  const int weekStartsOn = r.week_start == ICAL_NO_WEEKDAY ? 1 : static_cast<int>(r.week_start) - 1;
  const long first = dayNumber(start.year, start.month, start.day);
  const long firstWeek = first - (weekdayOf(first) - weekStartsOn + 7) % 7;
  const long step = 7L * r.interval;
  // Without COUNT the weeks long before the window need not be walked.
  long week = 0;
  if (r.count == 0) week = std::max(0L, (static_cast<long>(skipBefore / 86400) - 2 - firstWeek) / step);
  long counted = 0;
  CalTime at = start;
  for (long n = 0;; ++n, ++week) {
    if (n >= kMaxSteps || outOfTime()) return false;
    for (long day = firstWeek + week * step, end = day + 7; day < end; ++day) {
      if (day < first || !named[weekdayOf(day)]) continue;
      if (r.count > 0 && counted >= r.count) return true;
      ++counted;
      if (!giveDay(day, r, at, f)) return true;
    }
  }
}

bool partsWithin(const short* list, int low, int high, bool zeroAllowed) {
  for (int i = 0; list[i] != ICAL_RECURRENCE_ARRAY_MAX; ++i) {
    int v = list[i];
    if (v < low || v > high || (v == 0 && !zeroAllowed)) return false;
  }
  return true;
}

// A part out of its range (a 21st Friday of a month, hour 25) makes a rule that no calendar
// program writes; libical may search for its first occurrence without end.
bool partsInRange(const icalrecurrencetype& r) {
  if (r.rscale) return true;  // other calendars: left to libical
  bool withinMonth =
      r.freq == ICAL_MONTHLY_RECURRENCE || (r.freq == ICAL_YEARLY_RECURRENCE && !noParts(r.by_month));
  for (int i = 0; r.by_day[i] != ICAL_RECURRENCE_ARRAY_MAX; ++i) {
    int n = icalrecurrencetype_day_position(r.by_day[i]);
    if (std::abs(n) > (withinMonth ? 5 : 53)) return false;
  }
  return partsWithin(r.by_second, 0, 60, true) && partsWithin(r.by_minute, 0, 59, true) &&
         partsWithin(r.by_hour, 0, 23, true) && partsWithin(r.by_month_day, -31, 31, false) &&
         partsWithin(r.by_year_day, -366, 366, false) && partsWithin(r.by_week_no, -53, 53, false) &&
         partsWithin(r.by_month, 1, 12, false) && partsWithin(r.by_set_pos, -366, 366, false);
}

// True when the rule names no day at all: BYMONTH and BYMONTHDAY that never meet (30
// February), or a part out of its range. libical would look for one through the centuries.
bool neverMatches(const icalrecurrencetype& r) {
  if (!partsInRange(r)) return true;
  if (r.rscale || noParts(r.by_month) || noParts(r.by_month_day)) return false;
  static const int most[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  for (int i = 0; r.by_month[i] != ICAL_RECURRENCE_ARRAY_MAX; ++i) {
    int month = r.by_month[i];
    if (month < 1 || month > 12) return false;  // not a plain month: left to libical
    for (int j = 0; r.by_month_day[j] != ICAL_RECURRENCE_ARRAY_MAX; ++j) {
      int day = r.by_month_day[j];
      if (day != 0 && std::abs(day) <= most[month - 1]) return false;
    }
  }
  return true;
}

bool subDaily(const icalrecurrencetype& r) {
  return r.freq == ICAL_HOURLY_RECURRENCE || r.freq == ICAL_MINUTELY_RECURRENCE ||
         r.freq == ICAL_SECONDLY_RECURRENCE;
}

// Rules that repeat within a day and whose parts only pick days (month, day of the month or
// year, weekday) and times of the day. These are expanded here, a day at a time: libical's
// iterator steps through every second, minute or hour, even through years in which a part
// such as BYMONTHDAY=30 with BYMONTH=2 never matches.
bool plainSubDaily(const icalrecurrencetype& r) {
  if (!subDaily(r) || r.rscale || r.interval < 1 || !noParts(r.by_set_pos) || !noParts(r.by_week_no))
    return false;
  for (int i = 0; r.by_day[i] != ICAL_RECURRENCE_ARRAY_MAX; ++i)
    if (icalrecurrencetype_day_position(r.by_day[i]) != 0) return false;
  return true;
}

bool listHas(const short* list, int value) {
  for (int i = 0; list[i] != ICAL_RECURRENCE_ARRAY_MAX; ++i)
    if (list[i] == value) return true;
  return false;
}

// The values of a time part in [0, top], ascending; `fill` when the rule has no such part.
std::vector<int> partValues(const short* list, int top, std::vector<int> fill) {
  if (noParts(list)) return fill;
  std::vector<int> out;
  for (int i = 0; list[i] != ICAL_RECURRENCE_ARRAY_MAX; ++i)
    if (list[i] >= 0 && list[i] <= top) out.push_back(list[i]);
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

std::vector<int> upTo(int top) {
  std::vector<int> all(static_cast<size_t>(top) + 1);
  for (int i = 0; i <= top; ++i) all[static_cast<size_t>(i)] = i;
  return all;
}

bool dayMatches(const icalrecurrencetype& r, long dayNo, tm& d) {
  d = dayFields(dayNo);
  int year = d.tm_year + 1900, month = d.tm_mon + 1;
  if (!noParts(r.by_month) && !listHas(r.by_month, month)) return false;
  if (!noParts(r.by_month_day)) {
    int last = daysInMonth(year, month);
    if (!listHas(r.by_month_day, d.tm_mday) && !listHas(r.by_month_day, d.tm_mday - last - 1))
      return false;
  }
  if (!noParts(r.by_year_day)) {
    int days = daysInMonth(year, 2) == 29 ? 366 : 365;
    if (!listHas(r.by_year_day, d.tm_yday + 1) && !listHas(r.by_year_day, d.tm_yday - days))
      return false;
  }
  if (!noParts(r.by_day)) {
    bool any = false;
    for (int i = 0; r.by_day[i] != ICAL_RECURRENCE_ARRAY_MAX; ++i)
      any = any || static_cast<int>(icalrecurrencetype_day_day_of_week(r.by_day[i])) == d.tm_wday + 1;
    if (!any) return false;
  }
  return true;
}

template <class F>
bool eachSubDailyStart(const CalTime& start, const icalrecurrencetype& r, Instant skipBefore,
                       Instant stopAfter, F f) {
  const long long unit = r.freq == ICAL_HOURLY_RECURRENCE     ? 3600
                         : r.freq == ICAL_MINUTELY_RECURRENCE ? 60
                                                              : 1;
  const long d0 = dayNumber(start.year, start.month, start.day);
  const long long w0 = d0 * 86400LL + start.hour * 3600 + start.minute * 60 + start.second;
  const long long p0 = floorDiv(w0, unit);
  // Parts the frequency limits, and parts it fills in (from the start when not given).
  std::vector<int> hours = partValues(r.by_hour, 23, upTo(23));
  std::vector<int> minutes =
      partValues(r.by_minute, 59, unit == 3600 ? std::vector<int>{start.minute} : upTo(59));
  std::vector<int> seconds =
      partValues(r.by_second, 59, unit == 1 ? upTo(59) : std::vector<int>{start.second});
  // Wall-clock and instants differ by less than a day.
  const long long skipWall = static_cast<long long>(skipBefore) - 2 * 86400LL;
  std::optional<Instant> untilInstant;
  if (!icaltime_is_null_time(r.until) && !r.until.is_date) {
    CalTime u;
    u.kind = icaltime_is_utc(r.until) ? CalTime::utc : start.kind;
    u.tzid = u.kind == CalTime::zoned ? start.tzid : "";
    u.year = r.until.year, u.month = r.until.month, u.day = r.until.day;
    u.hour = r.until.hour, u.minute = r.until.minute, u.second = r.until.second;
    untilInstant = instantOf(u);
  }
  const long lastDay = static_cast<long>(std::min<long long>(
      dayNumber(9999, 12, 31), floorDiv(static_cast<long long>(stopAfter), 86400) + 2));
  long first = d0;
  if (r.count == 0) first = std::max<long>(d0, static_cast<long>(floorDiv(skipWall, 86400)));
  long steps = 0;
  long long counted = 0;
  CalTime at = start;
  for (long day = first; day <= lastDay; ++day) {
    if (++steps > kMaxSteps || outOfTime()) return false;
    tm d{};
    if (!dayMatches(r, day, d)) continue;
    if (!icaltime_is_null_time(r.until) && r.until.is_date &&
        day > dayNumber(r.until.year, r.until.month, r.until.day))
      return true;
    at.year = d.tm_year + 1900, at.month = d.tm_mon + 1, at.day = d.tm_mday;
    for (int h : hours)
      for (int m : minutes)
        for (int sec : seconds) {
          long long w = day * 86400LL + h * 3600 + m * 60 + sec;
          if (w < w0 || (floorDiv(w, unit) - p0) % r.interval != 0) continue;
          if (++steps > kMaxSteps || outOfTime()) return false;
          if (r.count > 0 && counted >= r.count) return true;
          ++counted;
          at.hour = h, at.minute = m, at.second = sec;
          if (untilInstant && w + 2 * 86400LL > *untilInstant && instantOf(at) > *untilInstant)
            return true;
          if (w < skipWall) continue;  // before the window: only counted
          if (!f(at)) return true;
        }
  }
  return true;
}

}  // namespace

// The rules of `e` that repeat, read once for all the walks of one expansion.
std::vector<icalrecurrencetype> rulesOf(const ItemEvent& e) {
  std::vector<icalrecurrencetype> rules;
  for (const std::string& text : e.rrules) {
    icalrecurrencetype rule = icalrecurrencetype_from_string(text.c_str());
    icalerror_clear_errno();
    if (rule.freq != ICAL_NO_RECURRENCE) rules.push_back(rule);
  }
  return rules;
}

bool eachStart(const ItemEvent& e, const std::vector<icalrecurrencetype>& rules, Instant skipBefore,
               Instant stopAfter, const std::function<void()>& onRule,
               const std::function<bool(const CalTime&)>& give) {
  auto f = [&give](const CalTime& at) { return give(at); };  // passed on by value, cheaply
  RuleWalks walks;
  bool complete = true;
  onRule();
  f(e.start);
  for (const CalTime& r : e.rdates) f(r);
  icaltimetype dtstart = toIcal(e.start);
  for (icalrecurrencetype rule : rules) {
    onRule();
    if (!startRule()) return false;
    if (neverMatches(rule)) continue;
    if (simpleRule(rule)) {
      complete = eachSimpleStart(e.start, rule, skipBefore, f) && complete;
      continue;
    }
    if (weeklyByDay(rule)) {
      complete = eachWeeklyStart(e.start, rule, skipBefore, f) && complete;
      continue;
    }
    if (subDaily(rule)) {
      // Others (BYSETPOS, BYWEEKNO, numbered weekdays within a day's repeats) are not expanded.
      if (plainSubDaily(rule) && e.start.kind != CalTime::date)
        complete = eachSubDailyStart(e.start, rule, skipBefore, stopAfter, f) && complete;
      continue;
    }
    // libical may step through years for one occurrence that never comes: without COUNT, a
    // rule needs to be walked no further than a day past the window.
    if (rule.count == 0 && stopAfter < std::numeric_limits<Instant>::max() / 4) {
      icaltimetype limit = inFrameOf(e.start, stopAfter + 86400);
      if (e.start.kind == CalTime::utc) limit.zone = icaltimezone_get_utc_timezone();
      if (icaltime_is_null_time(rule.until) || icaltime_compare(limit, rule.until) < 0)
        rule.until = limit;
    }
    icalrecur_iterator* it = icalrecur_iterator_new(rule, dtstart);
    if (!it) continue;
    // Start near the window instead of stepping through years of past occurrences. A rule
    // with COUNT has to be counted from its start, so it can't skip.
    if (rule.count == 0 && skipBefore > instantOf(e.start))
      icalrecur_iterator_set_start(it, inFrameOf(e.start, skipBefore));
    for (long step = 0;; ++step) {
      if (step >= kMaxSteps || outOfTime()) {
        complete = false;
        break;
      }
      icaltimetype t = icalrecur_iterator_next(it);
      if (icaltime_is_null_time(t)) break;
      if (!f(like(e.start, t))) break;
    }
    icalrecur_iterator_free(it);
  }
  return complete;
}

}  // namespace zuvo::platform
