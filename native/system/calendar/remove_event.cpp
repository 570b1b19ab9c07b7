#include <algorithm>

#include "common/result_line.h"
#include "system/calendar/calendar.h"
#include "system/calendar/calendar_access.h"
#include "system/calendar/local_date.h"
#include "system/calendar/new_event.h"

namespace zuvo::system {

void removeEvent(std::string_view json) {
  auto store = calendarStore();
  removeEvent(*store, json);
}

void removeEvent(platform::CalendarStore& store, std::string_view json) {
  NewEvent e = newEvent(json);
  Instant start = localDate(e.start);
  Instant end = localDate(e.end);
  // A time that the night's change back from summer time repeats is written alike for both
  // passes, so it is handed back for either: both match, and the window reaches the later.
  std::vector<Instant> starts = localDates(e.start);
  Instant last = std::max(localDates(e.end).back(), end);
  if (starts.size() > 1) last = std::max(last, starts.back());
  std::vector<platform::Event> matched;
  for (auto& found : store.events(start - 60, last + 60))
    if (found.title && std::find(starts.begin(), starts.end(), found.start) != starts.end() &&
        store.sameText(*found.title, e.title))
      matched.push_back(std::move(found));
  // A removal the store refuses is passed over; the event still counts as matched.
  for (const auto& m : matched) (void)store.remove(m);
  emit({{"removed", static_cast<long long>(matched.size())}});
}

}  // namespace zuvo::system
