#include "platform/calendar/files/expand.h"

#include <libical/ical.h>

#include <algorithm>
#include <ctime>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <tuple>

#include "platform/calendar/files/expansion_budget.h"
#include "platform/calendar/files/rule_walks.h"
#include "platform/core/local_time.h"

namespace zuvo::platform {
namespace {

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

// How long the occurrence of `e` at `at` lasts: an RDATE period's own length, any other the
// series' `length`.
long lengthAt(const ItemEvent& e, const CalTime& at, long length) {
  if (e.start.kind == CalTime::date) return length;
  for (const Period& p : e.periods)
    if (p.start == at) {
      if (p.end) return std::max<Instant>(instantOf(*p.end) - instantOf(p.start), 0);
      return std::max<long long>(p.duration.value_or(0), 0);
    }
  return length;
}

long longestLength(const ItemEvent& e, long length) {
  long longest = length;
  for (const Period& p : e.periods) longest = std::max(longest, lengthAt(e, p.start, length));
  return longest;
}

// An override with RANGE=THISANDFUTURE as the later occurrences of its series take it: from
// its RECURRENCE-ID on they have its title, location and length, and their starts move as its
// own moved from its RECURRENCE-ID (in days for an all-day series).
struct Range {
  Instant from = 0;
  const ItemEvent* event = nullptr;
  Instant shift = 0;
  long length = 0;
  Instant reach() const { return event->start.kind == CalTime::date ? (length + 1) * 86400L : length; }
};

std::vector<Range> rangesOf(const Item& item, const ItemEvent& master) {
  std::vector<Range> out;
  bool allDay = master.start.kind == CalTime::date;
  for (const ItemEvent& e : item.events) {
    if (!e.recurrenceId || !e.thisAndFuture || e.uid != master.uid) continue;
    // An override of another kind of time than its series' is left at its own occurrence.
    if ((e.start.kind == CalTime::date) != allDay || (e.recurrenceId->kind == CalTime::date) != allDay)
      continue;
    Range r;
    r.from = instantOf(*e.recurrenceId);
    r.event = &e;
    r.shift = allDay ? daysBetween(*e.recurrenceId, e.start) * 86400L
                     : instantOf(e.start) - instantOf(*e.recurrenceId);
    r.length = lengthOf(e);
    out.push_back(r);
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const Range& a, const Range& b) { return a.from < b.from; });
  return out;
}

// The range that an occurrence first meant for `original` is in: the latest that starts at
// or before it.
const Range* rangeAt(const std::vector<Range>& ranges, Instant original) {
  const Range* in = nullptr;
  for (const Range& r : ranges) {
    if (r.from > original) break;
    in = &r;
  }
  return in;
}

Occurrence inRange(const ItemEvent& master, const Range& r, const CalTime& at, Instant original) {
  Occurrence o;
  if (master.start.kind == CalTime::date) {
    LocalFields d = dayAfter(at, r.shift / 86400);
    CalTime moved = at;
    moved.year = d.year, moved.month = d.month, moved.day = d.day;
    o = occurrenceAt(*r.event, moved, r.length);
  } else {
    o.event = r.event;
    o.start = original + r.shift;
    o.end = o.start + r.length;
  }
  o.master = &master;
  return o;
}

bool overlaps(Instant start, Instant end, Instant from, Instant to) {
  if (end <= start) return start >= from && start < to;
  return start < to && end > from;
}

// The exceptions of a master, for quick lookup: an EXDATE time or an override's id excludes
// that instant; a date excludes the same day of an all-day occurrence and every timed
// occurrence on that local day.
// A time without a zone that excludes from a zoned series is the series' own wall-clock time:
// EDS writes the EXDATE of a removed occurrence so when it does not know the series' zone.
struct Exclusions {
  explicit Exclusions(const CalTime& seriesStart) : start_(seriesStart) {}
  std::set<Instant> timed, dated;
  std::set<std::tuple<int, int, int>> days;
  void add(CalTime x) {
    if (x.kind == CalTime::floating && start_.kind == CalTime::zoned) {
      x.kind = CalTime::zoned;
      x.tzid = start_.tzid;
    }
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

 private:
  const CalTime& start_;
};

// An override with RANGE=THISANDFUTURE stays in its file for the later occurrences when its
// own is removed: then its series excludes its RECURRENCE-ID.
bool excludedBySeries(const Item& item, const ItemEvent& override) {
  for (const ItemEvent& e : item.events) {
    if (e.recurrenceId || !e.repeats() || e.uid != override.uid) continue;
    Exclusions excluded(e.start);
    for (const CalTime& x : e.exdates) excluded.add(x);
    if (excluded.has(*override.recurrenceId, instantOf(*override.recurrenceId))) return true;
  }
  return false;
}

}  // namespace

void expandItem(const Item& item, Instant from, Instant to, std::vector<Occurrence>& out, size_t limit) {
  ItemZoneScope zones(item);
  std::vector<const CalTime*> overridden;
  for (const ItemEvent& e : item.events)
    if (e.recurrenceId) overridden.push_back(&*e.recurrenceId);
  for (const ItemEvent& e : item.events) {
    long length = lengthOf(e);
    if (e.recurrenceId || !e.repeats()) {
      if (e.thisAndFuture && excludedBySeries(item, e)) continue;
      Occurrence o = occurrenceAt(e, e.start, length);
      if (overlaps(o.start, o.end, from, to)) out.push_back(o);
      continue;
    }
    // A repeating master: the set of its starts, less its exceptions and overridden ones.
    Exclusions excluded(e.start);
    for (const CalTime& x : e.exdates) excluded.add(x);
    for (const CalTime* x : overridden) excluded.add(*x);
    std::vector<Range> ranges = rangesOf(item, e);
    // How far a range moves occurrences later (lead) or earlier (lag), and lengthens them.
    Instant lead = 0, lag = 0, longest = 0;
    for (const Range& r : ranges) {
      lead = std::max(lead, r.shift);
      lag = std::max(lag, -r.shift);
      longest = std::max(longest, r.reach());
    }
    std::vector<Occurrence> found;
    std::set<Instant> seen;
    size_t taken = 0;  // of the current rule: once `limit` are found, its later ones can't count
    long ownLongest = longestLength(e, length);
    Instant reach = e.start.kind == CalTime::date ? (ownLongest + 2) * 86400L : ownLongest + 1;
    reach = std::max(reach, longest + lead + 86400);
    eachStart(
        e, rulesOf(e), from - reach - 86400, to + lag, [&] { taken = 0; },
        [&](const CalTime& at) {
          Occurrence o = occurrenceAt(e, at, lengthAt(e, at, length));
          const Instant original = o.start;
          if (original >= to + lag) return false;
          if (const Range* r = rangeAt(ranges, original)) o = inRange(e, *r, at, original);
          if (!overlaps(o.start, o.end, from, to) || !seen.insert(original).second) return true;
          if (excluded.has(at, original)) return true;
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
  std::pair<Instant, Instant> widenBy{0, 0};  // earlier, later
  for (const ItemEvent& e : item.events) {
    long length = lengthOf(e);
    Occurrence first = occurrenceAt(e, e.start, length);
    cover(first.start, first.end);
    if (e.recurrenceId || !e.repeats()) continue;
    for (const CalTime& r : e.rdates) {
      Occurrence o = occurrenceAt(e, r, lengthAt(e, r, length));
      cover(o.start, o.end);
    }
    // Occurrences that an override with RANGE=THISANDFUTURE moves or lengthens.
    for (const Range& r : rangesOf(item, e)) {
      widenBy.first = std::max(widenBy.first, -r.shift);
      widenBy.second = std::max(widenBy.second, r.shift + r.reach());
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
  span.first -= widenBy.first;
  span.last += widenBy.second;
  return span;
}

}  // namespace zuvo::platform
