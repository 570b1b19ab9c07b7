#include "common/result_line.h"
#include "system/calendar/calendar.h"
#include "system/calendar/calendar_access.h"
#include "system/calendar/local_date.h"
#include "system/calendar/new_event.h"

namespace zuvo::system {

void addEvent(std::string_view json) {
  auto store = calendarStore();
  addEvent(*store, json);
}

void addEvent(platform::CalendarStore& store, std::string_view json) {
  NewEvent e = newEvent(json);
  platform::NewEventData data;
  data.title = e.title;
  data.start = storableDate(e.start);
  // An all-day event ends on its own start day; its end text is not even read.
  data.end = e.allDay ? data.start : storableDate(e.end);
  // A start that a change to summer time skips is read that much later on the clock; the end
  // moves with it (unless it was skipped too), so the event keeps the length it was given.
  if (!e.allDay && !skippedBy(e.end)) data.end += skippedBy(e.start);
  data.allDay = e.allDay;
  if (e.location && !e.location->empty()) data.location = e.location;
  data.calendarId = calendarNamed(e.calendar, store).id;
  auto saved = store.save(data);
  if (!saved) fail("The event couldn't be added: " + saved.error().words);
  emit({{"calendar", *saved}, {"start", e.start}, {"end", e.end}});
}

}  // namespace zuvo::system
