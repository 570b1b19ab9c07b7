// An in-memory calendar store, so that a test decides what the store holds and refuses and
// sees what the operations asked of it. It keeps the store's rules that the operations rely on:
// windows take every event that overlaps them, saves into a read-only calendar or with the end
// before the start are refused (in the words the folder store uses), and a read-only
// calendar keeps its events. Texts compare byte for byte, and ignoring case in ASCII only.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/calendar/store.h"

namespace zuvo::test {

using platform::Instant;

class FakeCalendarStore final : public platform::CalendarStore {
 public:
  // A calendar after the others; its id is its title unless one is given.
  void addCalendar(const std::string& title, bool writable = true, std::string id = "");
  // The store's default for new events: the calendar with that id, or none.
  std::optional<std::string> defaultId;

  // An event after the others, in the calendar with that id ("" for none); `item` names it
  // in removed and items().
  void addEvent(const std::string& item, std::optional<std::string> title, Instant start, Instant end,
                const std::string& calendarId = "", std::optional<std::string> location = std::nullopt,
                bool allDay = false);

  // earliestEvents() hands back the whole window in store order, neither sorted nor cut, so
  // that what the caller writes shows its own sort and cut.
  bool earliestAsStored = false;

  // Every save is refused with this description, when set.
  std::optional<std::string> refuseSaves;

  // What the operations asked.
  std::vector<std::pair<Instant, Instant>> windows;  // events(), in order
  std::vector<std::size_t> limits;                   // earliestEvents()
  std::vector<platform::NewEventData> saved;         // saves the store took
  std::vector<std::string> removed;                  // items asked to go, refused ones too

  // The items still held, in store order.
  std::vector<std::string> items() const;

  std::vector<platform::Calendar> calendars() override { return calendars_; }
  std::optional<platform::Calendar> defaultCalendarForNewEvents() override;
  std::vector<platform::Event> events(Instant from, Instant to) override;
  std::vector<platform::Event> earliestEvents(Instant from, Instant to, std::size_t limit) override;
  platform::Result<std::string> save(const platform::NewEventData& event) override;
  platform::Status remove(const platform::Event& event) override;
  bool sameText(const std::string& a, const std::string& b) override { return a == b; }
  bool sameTextIgnoringCase(const std::string& a, const std::string& b) override;

 private:
  const platform::Calendar* calendar(const std::string& id) const;

  std::vector<platform::Calendar> calendars_;
  std::vector<platform::Event> events_;
};

}  // namespace zuvo::test
