// Occurrences of stored events in a window: recurrences expanded, exceptions and overrides
// applied, all-day days taken as local days.
#pragma once

#include <libical/ical.h>

#include <map>
#include <string>
#include <vector>

#include "platform/calendar/files/item.h"
#include "platform/calendar/store.h"

namespace zuvo::platform {

struct Zone;

struct Occurrence {
  const ItemEvent* event = nullptr;
  Instant start = 0, end = 0;
  bool allDay = false;
  // For an occurrence of a repeating master: its start as written in the series' own form,
  // which is what an exception for it must say.
  std::optional<CalTime> original;
  // For an occurrence of a series that takes its title and times from an override with
  // RANGE=THISANDFUTURE (then `event`): the series it belongs to.
  const ItemEvent* master = nullptr;
};

// While it lives, zoned times are read as `item` defines its zones: a TZID with a VTIMEZONE
// in the file through that VTIMEZONE; else a name of the zone database; else a Windows zone
// name through its zone database equivalent; else as floating time.
class ItemZoneScope {
 public:
  explicit ItemZoneScope(const Item& item);
  ~ItemZoneScope();
  ItemZoneScope(const ItemZoneScope&) = delete;
  ItemZoneScope& operator=(const ItemZoneScope&) = delete;

 private:
  std::map<std::string, const Zone*> zones_;
  const std::map<std::string, const Zone*>* previous_;
};

// The date and time fields of `c` as libical holds them, UTC marked as UTC; the zone of a
// zoned time is left for the caller to attach.
icaltimetype icalFields(const CalTime& c);

// The instant a time names: zoned times through the zone database, floating times and dates
// in the process's zone (a date at its local midnight).
Instant instantOf(const CalTime& t);

// Appends the occurrences of `item` that overlap [from, to], in stored order: each event's
// occurrences earliest first, at most the `limit` earliest of each event.
void expandItem(const Item& item, Instant from, Instant to, std::vector<Occurrence>& out,
                size_t limit = static_cast<size_t>(-1));

// Starts the time bound of one query's expansions: each rule gets at most 0.2 s, all the
// walks of rules together 1.5 s (time spent reading files does not count); a rule whose time
// is spent is listed up to where its walk had come. Working out spans for the index
// (spanOf) draws on a second 1.5 s of its own.
void startExpansionBudget();

// The span [first start, last end] of all occurrences, for skipping items far from a window;
// `unbounded` when a rule repeats forever.
struct ItemSpan {
  Instant first = 0, last = 0;
  bool unbounded = false;
};
ItemSpan spanOf(const Item& item);

}  // namespace zuvo::platform
