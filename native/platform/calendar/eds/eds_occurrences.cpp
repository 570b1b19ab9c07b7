/*
 * Wraps the stored texts of one EDS event (its VTIMEZONE texts, then its master and detached
 * occurrences) in a VCALENDAR, parses it with the folder store's item parser and expands it with
 * that store's expansion. Each occurrence found is copied into an EdsOccurrence with UTF-8-checked
 * title and location and the RECURRENCE-ID text that names it.
 */
#include "platform/calendar/eds/eds_occurrences.h"

#include <cstdio>

#include "common/utf8.h"
#include "platform/calendar/files/expand.h"
#include "platform/calendar/files/item.h"

namespace zuvo::platform {
namespace {

std::optional<std::string> validText(const std::optional<std::string>& s) {
  if (!s) return std::nullopt;
  return utf8Text(*s);
}

// A RECURRENCE-ID value as EDS keys detached occurrences: the time as written, without its zone.
std::string ridText(const CalTime& t) {
  char buf[32];
  if (t.kind == CalTime::date) {
    // Year 5, month 3, day 7 gives "00050307"; a timed value adds "T" and the time, then "Z" only
    // for UTC.
    std::snprintf(buf, sizeof buf, "%04d%02d%02d", t.year, t.month, t.day);
  } else {
    std::snprintf(buf, sizeof buf, "%04d%02d%02dT%02d%02d%02d%s", t.year, t.month, t.day, t.hour,
                  t.minute, t.second, t.kind == CalTime::utc ? "Z" : "");
  }
  return buf;
}

std::string calendarText(const EdsObject& object) {
  std::string text = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//zuvo//eds//EN\r\n";
  for (auto& z : object.zones) text += z;
  for (auto& e : object.events) text += e;
  return text + "END:VCALENDAR\r\n";
}

}  // namespace

void expandEdsObject(const EdsObject& object, Instant from, Instant to,
                     const std::function<void(EdsOccurrence&&)>& add) {
  auto item = parseItem(calendarText(object));
  // Text that doesn't parse yields no occurrences: `add` is never called.
  if (!item) return;
  std::vector<Occurrence> found;
  expandItem(*item, from, to, found);
  for (const Occurrence& o : found) {
    EdsOccurrence out;
    out.title = validText(o.event->summary);
    out.location = validText(o.event->location);
    out.start = o.start;
    out.end = o.end;
    out.allDay = o.allDay;
    out.uid = o.event->uid;
    // An occurrence that a range changed is still its series' own, named by its original time.
    if (o.master && o.original) out.rid = ridText(*o.original);
    else if (o.event->recurrenceId) out.rid = ridText(*o.event->recurrenceId);
    else if (o.original) out.rid = ridText(*o.original);
    add(std::move(out));
  }
}

}  // namespace zuvo::platform
