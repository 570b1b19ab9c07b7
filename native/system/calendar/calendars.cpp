/*
 * Lists the store's writable calendars and chooses the calendar a new event goes into. Both filter
 * the store's calendars by allowsContentModifications, keeping store order, and both fall back to
 * the store's default calendar and then to the first writable one.
 */
#include "common/result_line.h"
#include "system/calendar/calendar.h"
#include "system/calendar/calendar_access.h"

namespace zuvo::system {
namespace {

std::vector<platform::Calendar> writableCalendars(platform::CalendarStore& store) {
  std::vector<platform::Calendar> writable;
  for (auto& c : store.calendars())
    if (c.allowsContentModifications) writable.push_back(c);
  return writable;
}

}  // namespace

void calendars() {
  auto store = calendarStore();
  calendars(*store);
}

void calendars(platform::CalendarStore& store) {
  auto writable = writableCalendars(store);
  Json::Array titles;
  for (auto& c : writable) titles.emplace_back(c.title);
  // Stays empty when the store has no default and no writable calendar.
  std::string fallback;
  // The store's default is reported even when it is read-only.
  if (auto d = store.defaultCalendarForNewEvents()) fallback = d->title;
  else if (!writable.empty()) fallback = writable.front().title;
  emit({{"calendars", std::move(titles)}, {"default", fallback}});
}

// A given name can match only a writable calendar, and a name that matches none ends the run
// instead of falling back to the default; an empty name counts as no name.
platform::Calendar calendarNamed(const std::optional<std::string>& name,
                                 platform::CalendarStore& store) {
  auto writable = writableCalendars(store);
  if (name && !name->empty()) {
    for (auto& c : writable)
      if (store.sameTextIgnoringCase(c.title, *name)) return c;
    fail("There is no calendar called \"" + *name + "\" that Zuvo can add to.");
  }
  if (auto d = store.defaultCalendarForNewEvents()) return *d;
  if (!writable.empty()) return writable.front();
  fail("This Mac has no calendar Zuvo can add to.");
}

}  // namespace zuvo::system
