/*
 * Keeps calendars and events in two vectors in the order they were added, and a private lookup by
 * id links them. addEvent copies the matching calendar into each event, so remove can see that
 * calendar's read-only flag. save checks its target, then stores the new event through addEvent
 * under a generated item name. events, earliestEvents and remove note what they were asked before
 * they answer.
 */
#include "fake_store.h"

#include <algorithm>

namespace zuvo::test {

void FakeCalendarStore::addCalendar(const std::string& title, bool writable, std::string id) {
  // An empty id falls back to the title, so addCalendar("Work") makes a calendar whose id is
  // "Work".
  calendars_.push_back({id.empty() ? title : std::move(id), title, writable});
}

void FakeCalendarStore::addEvent(const std::string& item, std::optional<std::string> title,
                                 Instant start, Instant end, const std::string& calendarId,
                                 std::optional<std::string> location, bool allDay) {
  platform::Event e;
  e.item = item;
  e.title = std::move(title);
  e.start = start;
  e.end = end;
  e.location = std::move(location);
  e.allDay = allDay;
  // An unknown id, "" included, leaves the event with no calendar; otherwise the calendar is
  // copied in.
  if (auto* c = calendar(calendarId)) e.calendar = *c;
  events_.push_back(std::move(e));
}

std::vector<std::string> FakeCalendarStore::items() const {
  std::vector<std::string> out;
  for (auto& e : events_) out.push_back(e.item);
  return out;
}

std::optional<platform::Calendar> FakeCalendarStore::defaultCalendarForNewEvents() {
  if (!defaultId) return std::nullopt;
  if (auto* c = calendar(*defaultId)) return *c;
  return std::nullopt;
}

std::vector<platform::Event> FakeCalendarStore::events(Instant from, Instant to) {
  // Recorded before filtering, so calls that come through earliestEvents with earliestAsStored set
  // are noted here too.
  windows.emplace_back(from, to);
  std::vector<platform::Event> out;
  // Both bounds are inclusive: an event from 09:00 to 10:00 is returned for a window of 10:00 to
  // 11:00.
  for (auto& e : events_)
    if (e.start <= to && e.end >= from) out.push_back(e);
  return out;
}

std::vector<platform::Event> FakeCalendarStore::earliestEvents(Instant from, Instant to,
                                                               std::size_t limit) {
  limits.push_back(limit);
  if (earliestAsStored) return events(from, to);
  // Otherwise the base CalendarStore's earliestEvents gives the answer.
  return CalendarStore::earliestEvents(from, to, limit);
}

platform::Result<std::string> FakeCalendarStore::save(const platform::NewEventData& event) {
  // The checks run in this order, so refuseSaves is reported only when the calendar exists, is
  // writable and the times are in order.
  const platform::Calendar* target = calendar(event.calendarId);
  if (!target) return platform::Error{"That calendar no longer exists."};
  if (!target->allowsContentModifications)
    return platform::Error{"The calendar \xE2\x80\x9C" + target->title + "\xE2\x80\x9D is read-only."};
  // Equal start and end are accepted.
  if (event.end < event.start) return platform::Error{"The start date must be before the end date."};
  if (refuseSaves) return platform::Error{*refuseSaves};
  saved.push_back(event);
  // The count already includes this save, so the first save is held as "saved-1".
  addEvent("saved-" + std::to_string(saved.size()), event.title, event.start, event.end, target->id,
           event.location, event.allDay);
  // A successful save answers with the calendar's title.
  return target->title;
}

platform::Status FakeCalendarStore::remove(const platform::Event& event) {
  // Recorded before any check, so refused removals show up too.
  removed.push_back(event.item);
  // An event without a calendar is never refused as read-only.
  if (event.calendar && !event.calendar->allowsContentModifications)
    return platform::Error{"the calendar is read-only"};
  // Only the first event with this item goes; later ones with the same item stay.
  auto it = std::find_if(events_.begin(), events_.end(), [&](auto& e) { return e.item == event.item; });
  if (it == events_.end()) return platform::Error{"the event is not there"};
  events_.erase(it);
  return {};
}

bool FakeCalendarStore::sameTextIgnoringCase(const std::string& a, const std::string& b) {
  // Lowers ASCII letters only; bytes from 0x80 up compare unchanged.
  auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; };
  // The four-iterator form returns false when the lengths differ.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [&](char x, char y) {
    return lower(static_cast<unsigned char>(x)) == lower(static_cast<unsigned char>(y));
  });
}

// With duplicate ids, the first calendar added wins.
const platform::Calendar* FakeCalendarStore::calendar(const std::string& id) const {
  for (auto& c : calendars_)
    if (c.id == id) return &c;
  return nullptr;
}

}  // namespace zuvo::test
