#include "platform/calendar/eds/eds_occurrences.h"

#include <algorithm>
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
    std::snprintf(buf, sizeof buf, "%04d%02d%02d", t.year, t.month, t.day);
  } else {
    std::snprintf(buf, sizeof buf, "%04d%02d%02dT%02d%02d%02d%s", t.year, t.month, t.day, t.hour,
                  t.minute, t.second, t.kind == CalTime::utc ? "Z" : "");
  }
  return buf;
}

std::string calendarText(const EdsObject& object, const std::vector<std::string>& events) {
  std::string text = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//zuvo//eds//EN\r\n";
  for (auto& z : object.zones) text += z;
  for (auto& e : events) text += e;
  return text + "END:VCALENDAR\r\n";
}

// A detached occurrence that stands for itself and every later one of its series: its own
// title and place, and its move from the original time, carry over to them (RFC 5545 3.8.4.4).
struct Range {
  ItemEvent event;
  Instant original = 0, shift = 0, length = 0;
};

}  // namespace

void expandEdsObject(const EdsObject& object, Instant from, Instant to,
                     const std::function<void(EdsOccurrence&&)>& add) {
  auto item = parseItem(calendarText(object, object.events));
  if (!item) return;
  std::vector<Range> ranges;
  if (!object.thisAndFuture.empty()) {
    auto overrides = parseItem(calendarText(object, object.thisAndFuture));
    if (overrides) {
      ItemZoneScope zones(*overrides);
      for (ItemEvent& e : overrides->events) {
        if (!e.recurrenceId) continue;
        Range r;
        r.original = instantOf(*e.recurrenceId);
        Instant start = instantOf(e.start);
        r.shift = start - r.original;
        r.length = e.end ? instantOf(*e.end) - start : e.duration.value_or(0);
        r.event = std::move(e);
        ranges.push_back(std::move(r));
      }
      std::sort(ranges.begin(), ranges.end(),
                [](const Range& a, const Range& b) { return a.original < b.original; });
    }
  }
  Instant reach = 0;
  for (auto& r : ranges) reach = std::max(reach, std::abs(r.shift) + std::abs(r.length));
  std::vector<Occurrence> found;
  expandItem(*item, from - reach, to + reach, found);
  ItemZoneScope zones(*item);
  for (const Occurrence& o : found) {
    EdsOccurrence out;
    out.title = validText(o.event->summary);
    out.location = validText(o.event->location);
    out.start = o.start;
    out.end = o.end;
    out.allDay = o.allDay;
    out.uid = o.event->uid;
    if (o.event->recurrenceId) out.rid = ridText(*o.event->recurrenceId);
    else if (o.original) out.rid = ridText(*o.original);
    if (o.original) {
      // The last range that begins at or before this occurrence of the series governs it.
      Instant original = instantOf(*o.original);
      const Range* governing = nullptr;
      for (auto& r : ranges)
        if (r.original <= original) governing = &r;
      if (governing) {
        out.title = validText(governing->event.summary);
        out.location = validText(governing->event.location);
        if (!o.allDay) {
          out.start = o.start + governing->shift;
          out.end = out.start + std::max<Instant>(governing->length, 0);
        }
      }
    }
    bool inWindow =
        out.end <= out.start ? out.start >= from && out.start < to : out.start < to && out.end > from;
    if (inWindow) add(std::move(out));
  }
}

}  // namespace zuvo::platform
