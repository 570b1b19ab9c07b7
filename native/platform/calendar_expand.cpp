#include "platform/calendar_expand.h"

#include <libical/ical.h>

#include <algorithm>
#include <ctime>
#include <limits>
#include <map>
#include <set>

#include "platform/calendar_local_time.h"

namespace zuvo::platform {
namespace {

// Far more than any window a person asks about, and a bound on a runaway rule.
constexpr int kMaxSteps = 200000;

icaltimezone* zoneNamed(const std::string& tzid) {
  static std::map<std::string, icaltimezone*> zones;
  auto [at, added] = zones.try_emplace(tzid, nullptr);
  if (added) {
    icaltimezone* z = icaltimezone_get_builtin_timezone(tzid.c_str());
    if (!z) z = icaltimezone_get_builtin_timezone_from_tzid(tzid.c_str());
    at->second = z;
  }
  return at->second;
}

}  // namespace

icaltimetype icalFields(const CalTime& c) {
  icaltimetype t = icaltime_null_time();
  t.year = c.year;
  t.month = c.month;
  t.day = c.day;
  t.is_date = c.kind == CalTime::date;
  if (!t.is_date) {
    t.hour = c.hour;
    t.minute = c.minute;
    t.second = c.second;
  }
  if (c.kind == CalTime::utc) t.zone = icaltimezone_get_utc_timezone();
  return t;
}

namespace {

icaltimetype toIcal(const CalTime& c) {
  icaltimetype t = icalFields(c);
  if (c.kind == CalTime::zoned) t.zone = zoneNamed(c.tzid);
  return t;
}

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

long offsetIn(icaltimezone* z, Instant instant) {
  icaltimetype wall = icaltime_from_timet_with_zone(static_cast<time_t>(instant), 0, z);
  tm t{};
  t.tm_year = wall.year - 1900, t.tm_mon = wall.month - 1, t.tm_mday = wall.day;
  t.tm_hour = wall.hour, t.tm_min = wall.minute, t.tm_sec = wall.second;
  return static_cast<long>(timegm(&t) - instant);
}

// A wall-clock time in a zone, read as calendars are to read it: a time that a change
// skips with the offset before the change, a time that a change repeats as the first of
// the two (the same rule as for local date texts).
Instant zonedInstant(const CalTime& c, icaltimezone* z) {
  tm t{};
  t.tm_year = c.year - 1900, t.tm_mon = c.month - 1, t.tm_mday = c.day;
  t.tm_hour = c.hour, t.tm_min = c.minute, t.tm_sec = c.second;
  time_t wall = timegm(&t);
  long before = offsetIn(z, wall - 86400), after = offsetIn(z, wall + 86400);
  if (before == after) return wall - before;  // no change near: the common case
  bool found = false;
  Instant best = 0;
  for (long offset : {before, after}) {
    Instant candidate = wall - offset;
    if (offsetIn(z, candidate) == offset && (!found || candidate < best)) {
      best = candidate;
      found = true;
    }
  }
  return found ? best : wall - before;
}

// The wall-clock time of `instant` in the frame of `form` (its zone, UTC, or local).
icaltimetype inFrameOf(const CalTime& form, Instant instant) {
  if (form.kind == CalTime::zoned || form.kind == CalTime::utc) {
    icaltimezone* z = form.kind == CalTime::utc ? icaltimezone_get_utc_timezone() : zoneNamed(form.tzid);
    if (z) {
      icaltimetype t = icaltime_from_timet_with_zone(static_cast<time_t>(instant), 0, z);
      t.is_date = form.kind == CalTime::date;
      return t;
    }
  }
  LocalFields f = localFields(instant);
  icaltimetype t = icaltime_null_time();
  t.year = f.year;
  t.month = f.month;
  t.day = f.day;
  t.hour = f.hour;
  t.minute = f.minute;
  t.second = f.second;
  t.is_date = form.kind == CalTime::date;
  return t;
}

// The day after `days` days from the date `c`, as a local date.
LocalFields dayAfter(const CalTime& c, long days) {
  tm t{};
  t.tm_year = c.year - 1900;
  t.tm_mon = c.month - 1;
  t.tm_mday = c.day + static_cast<int>(days);
  t.tm_hour = 12;
  timegm(&t);  // normalises the fields
  return {t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, 0, 0, 0};
}

long daysBetween(const CalTime& a, const CalTime& b) {
  tm ta{}, tb{};
  ta.tm_year = a.year - 1900, ta.tm_mon = a.month - 1, ta.tm_mday = a.day, ta.tm_hour = 12;
  tb.tm_year = b.year - 1900, tb.tm_mon = b.month - 1, tb.tm_mday = b.day, tb.tm_hour = 12;
  return static_cast<long>((timegm(&tb) - timegm(&ta)) / 86400);
}

// How long each occurrence of `e` lasts: days for an all-day event, seconds otherwise.
long lengthOf(const ItemEvent& e) {
  if (e.start.kind == CalTime::date) {
    long days = 1;
    if (e.end) days = daysBetween(e.start, *e.end);
    else if (e.duration) days = static_cast<long>(*e.duration / 86400);
    return std::max(days, 1L);  // a day at least: an empty all-day event is still that day
  }
  if (e.end) return std::max<Instant>(instantOf(*e.end) - instantOf(e.start), 0);
  if (e.duration) return std::max<long long>(*e.duration, 0);
  return 0;
}

Occurrence occurrenceAt(const ItemEvent& e, const CalTime& at, long length) {
  Occurrence o;
  o.event = &e;
  o.start = instantOf(at);
  o.allDay = e.start.kind == CalTime::date;
  // An all-day occurrence ends at the last second of its last local day.
  o.end = o.allDay ? localInstant(dayAfter(at, length)) - 1 : o.start + length;
  return o;
}

bool overlaps(Instant start, Instant end, Instant from, Instant to) {
  if (end <= start) return start >= from && start < to;
  return start < to && end > from;
}

// True when `t` is excluded by one of `times` (an exception or an override's id). A date
// excludes a timed occurrence on that local day.
bool excluded(const CalTime& t, Instant start, const std::vector<CalTime>& times) {
  for (const CalTime& x : times) {
    if (x.kind == CalTime::date && t.kind != CalTime::date) {
      LocalFields f = localFields(start);
      if (f.year == x.year && f.month == x.month && f.day == x.day) return true;
    } else if (instantOf(x) == start) {
      return true;
    }
  }
  return false;
}

bool noParts(const short* list) { return list[0] == ICAL_RECURRENCE_ARRAY_MAX; }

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

long dayNumber(int year, int month, int day) {
  tm t{};
  t.tm_year = year - 1900, t.tm_mon = month - 1, t.tm_mday = day, t.tm_hour = 12;
  return static_cast<long>(timegm(&t) / 86400);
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

// The starts of a simple rule, from the first that may reach `skipBefore` on, until f
// returns false. COUNT counts from the series' start, skipped dates (31 April, 29 February
// of common years) not counted, as for every rule.
template <class F>
void eachSimpleStart(const CalTime& start, const icalrecurrencetype& r, Instant skipBefore, F f) {
  long first = dayNumber(start.year, start.month, start.day);
  CalTime at = start;
  if (r.freq == ICAL_DAILY_RECURRENCE || r.freq == ICAL_WEEKLY_RECURRENCE) {
    long step = r.interval * (r.freq == ICAL_WEEKLY_RECURRENCE ? 7 : 1);
    // Every step is a valid date here, so the k-th occurrence is known without walking.
    long k = std::max(0L, (static_cast<long>(skipBefore / 86400) - 2 - first) / step);
    for (int n = 0; n < kMaxSteps; ++n, ++k) {
      if (r.count > 0 && k >= r.count) return;
      time_t day = static_cast<time_t>(first + k * step) * 86400 + 43200;
      tm d{};
      gmtime_r(&day, &d);
      at.year = d.tm_year + 1900, at.month = d.tm_mon + 1, at.day = d.tm_mday;
      if (!beforeUntil(r, at) || !f(at)) return;
    }
    return;
  }
  // Months and years: walk them, skipping those without the start's day.
  bool monthly = r.freq == ICAL_MONTHLY_RECURRENCE;
  int counted = 0;
  for (long k = 0; k < kMaxSteps; ++k) {
    long months = k * r.interval * (monthly ? 1 : 12);
    long index = (start.year * 12L + (start.month - 1)) + months;
    at.year = static_cast<int>(index / 12);
    at.month = static_cast<int>(index % 12) + 1;
    if (start.day > daysInMonth(at.year, at.month)) continue;
    at.day = start.day;
    if (r.count > 0 && counted >= r.count) return;
    ++counted;
    if (!beforeUntil(r, at)) return;
    // Occurrences long before the window need no instant: only their count matters.
    if (dayNumber(at.year, at.month, at.day) < skipBefore / 86400 - 2) continue;
    if (!f(at)) return;
  }
}

// Calls f(time) for the start of every occurrence of the master `e` in its own form,
// earliest first for each rule, until f returns false.
template <class F>
void eachStart(const ItemEvent& e, Instant skipBefore, F f) {
  f(e.start);
  for (const CalTime& r : e.rdates) f(r);
  icaltimetype dtstart = toIcal(e.start);
  for (const std::string& text : e.rrules) {
    icalrecurrencetype rule = icalrecurrencetype_from_string(text.c_str());
    icalerror_clear_errno();
    if (rule.freq == ICAL_NO_RECURRENCE) continue;
    if (simpleRule(rule)) {
      eachSimpleStart(e.start, rule, skipBefore, f);
      continue;
    }
    icalrecur_iterator* it = icalrecur_iterator_new(rule, dtstart);
    if (!it) continue;
    // Start near the window instead of stepping through years of past occurrences. A rule
    // with COUNT has to be counted from its start, so it can't skip.
    if (rule.count == 0 && skipBefore > instantOf(e.start))
      icalrecur_iterator_set_start(it, inFrameOf(e.start, skipBefore));
    for (int step = 0; step < kMaxSteps; ++step) {
      icaltimetype t = icalrecur_iterator_next(it);
      if (icaltime_is_null_time(t)) break;
      if (!f(like(e.start, t))) break;
    }
    icalrecur_iterator_free(it);
  }
}

}  // namespace

Instant instantOf(const CalTime& t) {
  switch (t.kind) {
    case CalTime::utc: {
      tm u{};
      u.tm_year = t.year - 1900, u.tm_mon = t.month - 1, u.tm_mday = t.day;
      u.tm_hour = t.hour, u.tm_min = t.minute, u.tm_sec = t.second;
      return timegm(&u);
    }
    case CalTime::zoned:
      if (icaltimezone* z = zoneNamed(t.tzid)) return zonedInstant(t, z);
      [[fallthrough]];  // a zone we do not know: read as local time
    case CalTime::floating:
      return localInstant({t.year, t.month, t.day, t.hour, t.minute, t.second});
    case CalTime::date:
      return localInstant({t.year, t.month, t.day, 0, 0, 0});
  }
  return 0;
}

void expandItem(const Item& item, Instant from, Instant to, std::vector<Occurrence>& out) {
  std::vector<CalTime> overridden;
  for (const ItemEvent& e : item.events)
    if (e.recurrenceId) overridden.push_back(*e.recurrenceId);
  for (const ItemEvent& e : item.events) {
    long length = lengthOf(e);
    if (e.recurrenceId || !e.repeats()) {
      Occurrence o = occurrenceAt(e, e.start, length);
      if (overlaps(o.start, o.end, from, to)) out.push_back(o);
      continue;
    }
    // A repeating master: the set of its starts, less its exceptions and overridden ones.
    std::vector<Occurrence> found;
    std::set<Instant> seen;
    Instant reach = e.start.kind == CalTime::date ? (length + 2) * 86400L : length + 1;
    eachStart(e, from - reach - 86400, [&](const CalTime& at) {
      Occurrence o = occurrenceAt(e, at, length);
      if (o.start >= to) return false;
      if (!overlaps(o.start, o.end, from, to) || !seen.insert(o.start).second) return true;
      if (excluded(at, o.start, e.exdates) || excluded(at, o.start, overridden)) return true;
      o.original = at;
      found.push_back(o);
      return true;
    });
    std::stable_sort(found.begin(), found.end(),
                     [](const Occurrence& a, const Occurrence& b) { return a.start < b.start; });
    out.insert(out.end(), found.begin(), found.end());
  }
}

ItemSpan spanOf(const Item& item) {
  ItemSpan span;
  span.first = std::numeric_limits<Instant>::max();
  span.last = std::numeric_limits<Instant>::min();
  auto cover = [&](Instant a, Instant b) {
    span.first = std::min(span.first, a);
    span.last = std::max(span.last, b);
  };
  for (const ItemEvent& e : item.events) {
    long length = lengthOf(e);
    Occurrence first = occurrenceAt(e, e.start, length);
    cover(first.start, first.end);
    if (e.recurrenceId || !e.repeats()) continue;
    for (const CalTime& r : e.rdates) {
      Occurrence o = occurrenceAt(e, r, length);
      cover(o.start, o.end);
    }
    for (const std::string& text : e.rrules) {
      icalrecurrencetype rule = icalrecurrencetype_from_string(text.c_str());
      icalerror_clear_errno();
      if (rule.freq == ICAL_NO_RECURRENCE) continue;
      if (rule.count == 0 && icaltime_is_null_time(rule.until)) {
        span.unbounded = true;
        continue;
      }
      // A bounded rule: its last occurrence is found by walking it once.
      icalrecur_iterator* it = icalrecur_iterator_new(rule, toIcal(e.start));
      if (!it) continue;
      icaltimetype last = icaltime_null_time();
      for (int step = 0; step < kMaxSteps; ++step) {
        icaltimetype t = icalrecur_iterator_next(it);
        if (icaltime_is_null_time(t)) break;
        last = t;
      }
      icalrecur_iterator_free(it);
      if (!icaltime_is_null_time(last)) {
        Occurrence o = occurrenceAt(e, like(e.start, last), length);
        cover(o.start, o.end);
      }
    }
  }
  return span;
}

}  // namespace zuvo::platform
