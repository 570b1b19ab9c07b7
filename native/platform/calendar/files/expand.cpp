#include "platform/calendar/files/expand.h"

#include <libical/ical.h>
#include <unicode/ucal.h>

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <tuple>

#include "platform/calendar/files/day_numbers.h"
#include "platform/calendar/files/ical_component.h"
#include "platform/calendar/files/zone_rules.h"
#include "platform/core/local_time.h"

namespace zuvo::platform {
namespace {

// Far more than any window a person asks about, and a bound on a runaway rule: the steps
// one rule may take in one expansion.
constexpr long kMaxSteps = 5000000;
constexpr auto kRuleTime = std::chrono::milliseconds(200);
constexpr auto kQueryTime = std::chrono::milliseconds(1500);

// The time that expanding may take: per rule, and for all the walks of one query together.
// Only time spent walking rules counts, not reading files or building the index: a query
// on a slow disk or a busy machine still expands its series. The spans that building the
// index works out draw on a pool of their own; when it is spent, spans are left open and
// the series are looked at in every window instead.
struct Budget {
  std::chrono::steady_clock::duration spent{};
  std::chrono::steady_clock::time_point ruleStart{},
      ruleEnd = std::chrono::steady_clock::time_point::max();
  bool walking = false;
  long checks = 0;
};
thread_local Budget queryBudget, spanBudget;
thread_local Budget* budget = &queryBudget;

// True when the rule being expanded must stop. The clock is read every 256 steps only.
bool outOfTime() {
  if (++budget->checks % 256 != 0) return false;
  auto now = std::chrono::steady_clock::now();
  return now >= budget->ruleEnd || budget->spent + (now - budget->ruleStart) >= kQueryTime;
}

void endRule() {
  if (!budget->walking) return;
  budget->spent += std::chrono::steady_clock::now() - budget->ruleStart;
  budget->walking = false;
}

// Starts the budget of one rule; false when the pool's time is spent already.
bool startRule() {
  endRule();
  if (budget->spent >= kQueryTime) return false;
  auto now = std::chrono::steady_clock::now();
  budget->ruleStart = now;
  budget->ruleEnd = now + kRuleTime;
  budget->walking = true;
  budget->checks = 0;
  return true;
}

// Ends the rule being walked when its walk is left, by whichever way.
struct RuleWalks {
  RuleWalks() = default;
  RuleWalks(const RuleWalks&) = delete;
  RuleWalks& operator=(const RuleWalks&) = delete;
  ~RuleWalks() { endRule(); }
};

// Draws the walks made while it lives from the spans' pool.
struct SpanWalks {
  SpanWalks() : outer(budget) { budget = &spanBudget; }
  SpanWalks(const SpanWalks&) = delete;
  SpanWalks& operator=(const SpanWalks&) = delete;
  ~SpanWalks() { budget = outer; }  // each walk ended its own rule (RuleWalks)
  Budget* outer;
};

}  // namespace

void startExpansionBudget() {
  queryBudget = Budget();
  spanBudget = Budget();
}

namespace {

// Only a name of the zone database's own form may reach it: the database opens the file of
// that name, so "../../dev/stdin" or "/dev/zero" would be opened too.
bool zoneDatabaseName(const std::string& name) {
  if (name.empty() || name.size() > 200 || name.front() == '/' || name.back() == '/') return false;
  size_t partStart = 0;
  for (size_t i = 0; i <= name.size(); ++i) {
    if (i == name.size() || name[i] == '/') {
      std::string_view part(name.data() + partStart, i - partStart);
      if (part.empty() || part == "." || part == "..") return false;
      partStart = i + 1;
      continue;
    }
    unsigned char c = static_cast<unsigned char>(name[i]);
    if (!(std::isalnum(c) || c == '_' || c == '-' || c == '+' || c == '.')) return false;
  }
  struct stat st;
  std::string path = std::string(icaltzutil_get_zone_directory()) + "/" + name;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// A Windows zone name ("W. Europe Standard Time", as Outlook and Exchange write them) to
// the zone database's name for it, from ICU's copy of the CLDR mapping.
std::string fromWindowsName(const std::string& name) {
  if (name.empty() || name.size() > 100) return "";
  std::u16string windows(name.begin(), name.end());  // the names are ASCII
  for (char c : name)
    if (static_cast<unsigned char>(c) > 0x7e) return "";
  UChar iana[128];
  UErrorCode status = U_ZERO_ERROR;
  int32_t n =
      ucal_getTimeZoneIDForWindowsID(reinterpret_cast<const UChar*>(windows.data()),
                                     static_cast<int32_t>(windows.size()), nullptr, iana, 128, &status);
  if (U_FAILURE(status) || n <= 0 || n >= 128) return "";
  return std::string(iana, iana + n);
}

}  // namespace

// A zone that times name: libical's, with its offsets worked out by ZoneRules when its
// VTIMEZONE has a form those read (libical's own walk of the rules is the slow part).
struct Zone {
  icaltimezone* ical = nullptr;
  std::optional<ZoneRules> rules;
};

namespace {

// Kept to the process's end, as libical keeps its zones.
std::map<icaltimezone*, Zone>& knownZones() {
  static auto& zones = *new std::map<icaltimezone*, Zone>;
  return zones;
}

// One of libical's own zones (UTC and the database's): one whose VTIMEZONE ZoneRules can't
// read is left to libical.
const Zone* zoneOf(icaltimezone* z) {
  if (!z) return nullptr;
  auto [at, added] = knownZones().try_emplace(z);
  if (added) {
    at->second.ical = z;
    if (z != icaltimezone_get_utc_timezone())
      if (icalcomponent* c = icaltimezone_get_component(z)) at->second.rules = ZoneRules::read(c);
  }
  return &at->second;
}

// The zone of the database that a TZID names in the database's own form or in libical's
// (`by` the name itself), or by a Windows name (`by` fromWindowsName).
template <std::string (*by)(const std::string&)>
const Zone* databaseZone(const std::string& tzid) {
  static auto& zones = *new std::map<std::string, const Zone*>;  // kept to the process's end
  auto [at, added] = zones.try_emplace(tzid, nullptr);
  if (added) {
    std::string name = by(tzid);
    if (name == "UTC" || name == "Etc/UTC") at->second = zoneOf(icaltimezone_get_utc_timezone());
    else if (zoneDatabaseName(name))
      at->second = zoneOf(icaltimezone_get_builtin_timezone(name.c_str()));
  }
  return at->second;
}

std::string asDatabaseName(const std::string& tzid) {
  std::string name = tzid;
  // libical's own form of a database name.
  constexpr std::string_view prefix = "/freeassociation.sourceforge.net/";
  if (name.compare(0, prefix.size(), prefix) == 0) name.erase(0, prefix.size());
  if (name.compare(0, 7, "Tzfile/") == 0) name.erase(0, 7);
  return name;
}

// Zones that files define, by their text: many files carry the same VTIMEZONE. Only a zone
// whose offsets ZoneRules works out is used: libical would walk the rules of any other for as
// long as they ask, and a file's times in it are read as those of a zone it does not define.
const Zone* definedZone(const std::string& text) {
  // Kept to the process's end, and never destroyed: the zones are in use until then.
  static auto& zones = *new std::map<std::string, const Zone*>;
  auto [at, added] = zones.try_emplace(text, nullptr);
  if (added) {
    Component c(icalparser_parse_string(text.c_str()));
    icalerror_clear_errno();
    if (c && icalcomponent_isa(c.get()) == ICAL_VTIMEZONE_COMPONENT)
      if (std::optional<ZoneRules> rules = ZoneRules::read(c.get())) {
        icaltimezone* z = icaltimezone_new();
        if (icaltimezone_set_component(z, c.get())) {
          c.release();  // the zone owns it now
          at->second = &knownZones().try_emplace(z, Zone{z, std::move(rules)}).first->second;
        } else {
          icaltimezone_free(z, 1);
        }
      }
  }
  return at->second;
}

// The zones of the item being read: TZID to zone.
thread_local const std::map<std::string, const Zone*>* itemZones = nullptr;

// A name of the zone database means the database's zone, whatever VTIMEZONE the file gives
// under that name: some programs (khal) write only the changes around the event's start, which
// would put a series' later occurrences an hour off for half of each year. For a Windows name
// or a name of the file's own, the file's VTIMEZONE comes first.
const Zone* zoneNamed(const std::string& tzid) {
  if (const Zone* z = databaseZone<asDatabaseName>(tzid)) return z;
  if (itemZones) {
    auto at = itemZones->find(tzid);
    if (at != itemZones->end()) return at->second;
  }
  return databaseZone<fromWindowsName>(tzid);
}

// The Gregorian calendar repeats itself every 400 years, weekdays included, and so do the
// rules of a zone's far future. libical works out a zone's changes only up to the 26th
// century: later instants are looked up 400 years (or a multiple) earlier.
constexpr Instant kCycle = 146097LL * 86400;
constexpr Instant kFoldFrom = 16725225600LL;  // 2500-01-01T00:00Z

Instant folded(Instant instant, int& years) {
  years = 0;
  if (instant < kFoldFrom) return instant;
  Instant cycles = (instant - kFoldFrom) / kCycle + 1;
  years = static_cast<int>(cycles * 400);
  return instant - cycles * kCycle;
}

// The wall-clock time of `instant` in `z`.
icaltimetype wallIn(const Zone& z, Instant instant) {
  int years = 0;
  Instant near = folded(instant, years);
  icaltimetype t;
  if (z.rules) {
    // As libical gives it: the wall-clock fields, marked as UTC.
    t = icaltime_from_timet_with_zone(static_cast<time_t>(near + z.rules->offsetAt(near)), 0, nullptr);
    t.zone = icaltimezone_get_utc_timezone();
  } else {
    t = icaltime_from_timet_with_zone(static_cast<time_t>(near), 0, z.ical);
  }
  t.year += years;
  return t;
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
  if (c.kind == CalTime::zoned)
    if (const Zone* z = zoneNamed(c.tzid)) t.zone = z->ical;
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

long offsetIn(const Zone& z, Instant instant) {
  int years = 0;
  instant = folded(instant, years);
  if (z.rules) return z.rules->offsetAt(instant);
  icaltimetype wall = icaltime_from_timet_with_zone(static_cast<time_t>(instant), 0, z.ical);
  tm t{};
  t.tm_year = wall.year - 1900, t.tm_mon = wall.month - 1, t.tm_mday = wall.day;
  t.tm_hour = wall.hour, t.tm_min = wall.minute, t.tm_sec = wall.second;
  return static_cast<long>(timegm(&t) - instant);
}

// A wall-clock time in a zone, read by the same rule as local times (localInstant).
Instant zonedInstant(const CalTime& c, const Zone& z) {
  return wallClockInstant({c.year, c.month, c.day, c.hour, c.minute, c.second},
                          [&z](Instant instant) { return offsetIn(z, instant); });
}

// The wall-clock time of `instant` in the frame of `form` (its zone, UTC, or local).
icaltimetype inFrameOf(const CalTime& form, Instant instant) {
  if (form.kind == CalTime::zoned || form.kind == CalTime::utc) {
    const Zone* z =
        form.kind == CalTime::utc ? zoneOf(icaltimezone_get_utc_timezone()) : zoneNamed(form.tzid);
    if (z) {
      icaltimetype t = wallIn(*z, instant);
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

// Calls f(time) for the start of every occurrence of the master `e` in its own form, by its
// RDATEs and by `rules` (read from it), earliest first for each rule, until f returns false;
// onRule() before each rule's starts. False when a rule's walk was cut short (by the step or
// the time bound).
template <class F, class R>
bool eachStart(const ItemEvent& e, const std::vector<icalrecurrencetype>& rules, Instant skipBefore,
               Instant stopAfter, R onRule, F f) {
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

}  // namespace

ItemZoneScope::ItemZoneScope(const Item& item) : previous_(itemZones) {
  for (const std::string& text : item.zones)
    if (const Zone* z = definedZone(text))
      if (const char* tzid = icaltimezone_get_tzid(z->ical)) zones_.emplace(tzid, z);
  itemZones = &zones_;
}

ItemZoneScope::~ItemZoneScope() { itemZones = previous_; }

Instant instantOf(const CalTime& t) {
  switch (t.kind) {
    case CalTime::utc: {
      tm u{};
      u.tm_year = t.year - 1900, u.tm_mon = t.month - 1, u.tm_mday = t.day;
      u.tm_hour = t.hour, u.tm_min = t.minute, u.tm_sec = t.second;
      return timegm(&u);
    }
    case CalTime::zoned:
      if (const Zone* z = zoneNamed(t.tzid)) return zonedInstant(t, *z);
      [[fallthrough]];  // a zone we do not know: read as local time
    case CalTime::floating: return localInstant({t.year, t.month, t.day, t.hour, t.minute, t.second});
    case CalTime::date: return localInstant({t.year, t.month, t.day, 0, 0, 0});
  }
  return 0;
}

namespace {

// The exceptions of a master, for quick lookup: an EXDATE time or an override's id excludes
// that instant; a date excludes the same day of an all-day occurrence and every timed
// occurrence on that local day.
struct Exclusions {
  std::set<Instant> timed, dated;
  std::set<std::tuple<int, int, int>> days;
  void add(const CalTime& x) {
    if (x.kind == CalTime::date) {
      dated.insert(instantOf(x));
      days.insert({x.year, x.month, x.day});
    } else {
      timed.insert(instantOf(x));
    }
  }
  bool has(const CalTime& t, Instant start) const {
    if (timed.count(start)) return true;
    if (t.kind == CalTime::date) return dated.count(start) > 0;
    if (days.empty()) return false;
    LocalFields f = localFields(start);
    return days.count({f.year, f.month, f.day}) > 0;
  }
};

}  // namespace

void expandItem(const Item& item, Instant from, Instant to, std::vector<Occurrence>& out, size_t limit) {
  ItemZoneScope zones(item);
  std::vector<const CalTime*> overridden;
  for (const ItemEvent& e : item.events)
    if (e.recurrenceId) overridden.push_back(&*e.recurrenceId);
  for (const ItemEvent& e : item.events) {
    long length = lengthOf(e);
    if (e.recurrenceId || !e.repeats()) {
      Occurrence o = occurrenceAt(e, e.start, length);
      if (overlaps(o.start, o.end, from, to)) out.push_back(o);
      continue;
    }
    // A repeating master: the set of its starts, less its exceptions and overridden ones.
    Exclusions excluded;
    for (const CalTime& x : e.exdates) excluded.add(x);
    for (const CalTime* x : overridden) excluded.add(*x);
    std::vector<Occurrence> found;
    std::set<Instant> seen;
    size_t taken = 0;  // of the current rule: once `limit` are found, its later ones can't count
    Instant reach = e.start.kind == CalTime::date ? (length + 2) * 86400L : length + 1;
    eachStart(
        e, rulesOf(e), from - reach - 86400, to, [&] { taken = 0; },
        [&](const CalTime& at) {
          Occurrence o = occurrenceAt(e, at, length);
          if (o.start >= to) return false;
          if (!overlaps(o.start, o.end, from, to) || !seen.insert(o.start).second) return true;
          if (excluded.has(at, o.start)) return true;
          o.original = at;
          found.push_back(o);
          return ++taken < limit;
        });
    std::stable_sort(found.begin(), found.end(),
                     [](const Occurrence& a, const Occurrence& b) { return a.start < b.start; });
    if (found.size() > limit) found.resize(limit);
    out.insert(out.end(), found.begin(), found.end());
  }
}

ItemSpan spanOf(const Item& item) {
  ItemZoneScope zones(item);
  SpanWalks walks;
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
    ItemEvent bounded = e;
    bounded.rdates.clear();
    std::vector<icalrecurrencetype> boundedRules;
    for (const icalrecurrencetype& rule : rulesOf(e)) {
      if (rule.count == 0 && icaltime_is_null_time(rule.until)) span.unbounded = true;
      else boundedRules.push_back(rule);
    }
    if (boundedRules.empty()) continue;
    // Bounded rules: their last occurrence is found by walking them once. A walk cut short
    // leaves the span open, so the series is still looked at in every window.
    // Each rule's starts come earliest first: only each rule's last one is compared.
    std::optional<CalTime> last, ofRule;
    auto endOfRule = [&] {
      if (ofRule && (!last || instantOf(*ofRule) > instantOf(*last))) last = ofRule;
      ofRule.reset();
    };
    bool complete =
        eachStart(bounded, boundedRules, std::numeric_limits<Instant>::min() / 2,
                  std::numeric_limits<Instant>::max() / 2, endOfRule, [&](const CalTime& at) {
                    ofRule = at;
                    return true;
                  });
    endOfRule();
    if (!complete) span.unbounded = true;
    if (last) {
      Occurrence o = occurrenceAt(e, *last, length);
      cover(o.start, o.end);
    }
  }
  return span;
}

}  // namespace zuvo::platform
