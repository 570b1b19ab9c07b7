// The occurrences of one event that EDS stores (a series with its detached occurrences),
// worked out by the folder store's own expansion, so that both stores list the same data alike:
// ends from DTEND or DURATION in the event's zone, any window from year 1 to 9999, a detached
// occurrence with RANGE=THISANDFUTURE carried over to the later ones, and a series that cannot
// be walked in time cut as the folder store cuts it.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/calendar/store.h"

namespace zuvo::platform {

struct EdsOccurrence {
  std::optional<std::string> title, location;
  Instant start = 0, end = 0;
  bool allDay = false;
  std::string uid;
  std::string rid;  // the RECURRENCE-ID that names this occurrence to EDS; empty for a single event
};

struct EdsObject {
  std::vector<std::string> zones;   // VTIMEZONE texts the events refer to
  std::vector<std::string> events;  // the master and its detached occurrences
};

// Calls `add` for each occurrence that overlaps [from, to].
void expandEdsObject(const EdsObject& object, Instant from, Instant to,
                     const std::function<void(EdsOccurrence&&)>& add);

}  // namespace zuvo::platform
