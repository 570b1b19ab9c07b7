// The user's calendars as the calendar operations see them. The store itself (iCalendar files
// in folders, read with libical) lives in the module lib/zuvo/calendar.so, opened only by the
// requests that touch calendars, so that no other request pays for libical and GLib.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/module_loader.h"
#include "platform/core/result.h"
#include "platform/privacy/privacy.h"

namespace zuvo::platform {

// Seconds since the epoch.
using Instant = std::int64_t;

struct Calendar {
  std::string id;  // the store's own name for it (the folder)
  std::string title;
  bool allowsContentModifications = false;
};

// One occurrence: a repeating event yields one per repetition.
struct Event {
  std::optional<std::string> title, location;
  Instant start = 0, end = 0;
  bool allDay = false;
  std::optional<Calendar> calendar;
  std::string item;  // the store's own reference to the stored event and occurrence
};

struct NewEventData {
  std::string title;
  Instant start = 0, end = 0;
  bool allDay = false;
  std::optional<std::string> location;
  std::string calendarId;
};

class CalendarStore {
 public:
  virtual ~CalendarStore() = default;
  // All calendars, in the store's stable order.
  virtual std::vector<Calendar> calendars() = 0;
  // None when no calendar is chosen for new events: an answer, not a failure.
  virtual std::optional<Calendar> defaultCalendarForNewEvents() = 0;
  // Every occurrence that overlaps [from, to], over all calendars, in the store's order.
  virtual std::vector<Event> events(Instant from, Instant to) = 0;
  // The `limit` earliest of events(from, to), earliest first, equal starts in the store's
  // order. A store may override it to keep no more than that in memory.
  virtual std::vector<Event> earliestEvents(Instant from, Instant to, std::size_t limit) {
    auto all = events(from, to);
    std::stable_sort(all.begin(), all.end(),
                     [](const Event& a, const Event& b) { return a.start < b.start; });
    if (all.size() > limit) all.resize(limit);
    return all;
  }
  // The calendar's title after a save; when the store refuses, the Error's words say why, in
  // words for the user.
  virtual Result<std::string> save(const NewEventData& event) = 0;
  // Removes this occurrence only; an Error when the store refuses.
  virtual Status remove(const Event& event) = 0;

  // Set once the store was there but did not answer in time (its service stopped, or wedged):
  // what it gave since then is not the user's whole calendar, and the request must not be
  // answered as if it were. Words for the user.
  virtual std::optional<std::string> failure() { return std::nullopt; }

  // Texts compared as people read them, not byte by byte: equal up to Unicode
  // normalisation, and the same while ignoring letter case.
  virtual bool sameText(const std::string& a, const std::string& b) = 0;
  virtual bool sameTextIgnoringCase(const std::string& a, const std::string& b) = 0;
};

// A new store over the user's calendars; null when the calendar module can't be loaded.
// `zoneName` is the process's time zone (an IANA name, or "" when unknown), in which new
// events are written.
std::unique_ptr<CalendarStore> openCalendarStore(const std::string& zoneName);

// Asks the user for the service's access on a thread of the module's own (see
// requestPrivacy); false, with `done` never called, when the module can't be loaded.
bool requestAccessThroughCalendarModule(const std::string& service, const PrivacyQuestion& question,
                                        std::function<void(PrivacyStatus)> done);

// What a store module exports, as the table its entry function returns: the calendar folders'
// module and Evolution Data Server's have the same table.
struct CalendarBackend {
  CalendarStore* (*open)(const std::string& zoneName);
  void (*requestAccess)(const std::string& service, const PrivacyQuestion& question,
                        std::function<void(PrivacyStatus)> done);
};

inline constexpr ModuleName<CalendarBackend> kCalendarModule{"calendar.so", "zuvoCalendarBackend"};
inline constexpr ModuleName<CalendarBackend> kCalendarEdsModule{"calendar_eds.so",
                                                                "zuvoCalendarEdsBackend"};

}  // namespace zuvo::platform
