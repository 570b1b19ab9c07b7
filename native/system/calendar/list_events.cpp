#include <algorithm>

#include "common/result_line.h"
#include "system/calendar/calendar.h"
#include "system/calendar/calendar_access.h"
#include "system/calendar/local_date.h"

namespace zuvo::system {

void events(std::string_view fromText, std::string_view toText) {
  auto store = calendarStore();
  events(*store, fromText, toText);
}

void events(platform::CalendarStore& store, std::string_view fromText, std::string_view toText) {
  Instant from = localDate(fromText);
  Instant to = localDate(toText);
  // The store keeps only the earliest of a wide window; sorted and cut here all the same.
  auto found = store.earliestEvents(from, to, 100);
  // Strictly earlier first; equal starts keep the store's order.
  std::stable_sort(found.begin(), found.end(),
                   [](const platform::Event& a, const platform::Event& b) { return a.start < b.start; });
  if (found.size() > 100) found.resize(100);
  Json::Array list;
  for (const auto& e : found)
    list.emplace_back(Json::Object{
        {"title", e.title.value_or("")},
        {"start", localText(e.start)},
        {"end", localText(e.end)},
        {"allDay", e.allDay},
        {"calendar", e.calendar ? e.calendar->title : std::string()},
        {"location", e.location.value_or("")},
    });
  emit({{"events", std::move(list)}});
}

}  // namespace zuvo::system
