/*
 * Presents the desktop store and the folder store as one CalendarStore. Calendar ids and event
 * references going out get an "e:" or "f:" prefix, and ones coming in are sent by that prefix to
 * their owner, stripped first. Listings ask the desktop store first, then the folders, and the
 * desktop store's failure is checked right after each of its calls.
 */
#include "platform/calendar/store_union.h"

#include "common/result_line.h"

namespace zuvo::platform {
namespace {

// "e:" for EDS, "f:" for folders, before every calendar id and event reference.
constexpr size_t kPrefix = 2;

class UnionStore final : public CalendarStore {
 public:
  UnionStore(std::unique_ptr<CalendarStore> eds, std::unique_ptr<CalendarStore> folders)
      : eds_(std::move(eds)), folders_(std::move(folders)) {}

  // EDS calendars come first, then folder ones, each tagged: an EDS "personal" becomes
  // "e:personal" and a folder "work" becomes "f:work".
  std::vector<Calendar> calendars() override {
    std::vector<Calendar> out;
    auto desktop = eds_->calendars();
    answered();
    for (auto& c : desktop) out.push_back(tagged(c, "e:"));
    for (auto& c : folders_->calendars()) out.push_back(tagged(c, "f:"));
    return out;
  }

  std::optional<Calendar> defaultCalendarForNewEvents() override {
    // The desktop store is asked, and its failure checked, only when the folder store names no
    // default.
    if (auto chosen = folders_->defaultCalendarForNewEvents()) return tagged(*chosen, "f:");
    auto d = eds_->defaultCalendarForNewEvents();
    answered();
    if (d) return tagged(*d, "e:");
    return std::nullopt;
  }

  std::vector<Event> events(Instant from, Instant to) override {
    // The two lists are joined, not merged or sorted; the base earliestEvents sorts them by start.
    std::vector<Event> out = eds_->events(from, to);
    answered();
    for (auto& e : out) tag(e, "e:");
    auto more = folders_->events(from, to);
    for (auto& e : more) {
      tag(e, "f:");
      out.push_back(std::move(e));
    }
    return out;
  }

  Result<std::string> save(const NewEventData& event) override {
    CalendarStore* store = owner(event.calendarId);
    if (!store) return Error{"That calendar no longer exists."};
    NewEventData inner = event;
    // For example, "f:work" becomes "work" for the folder store; the inner store's Result, with
    // its calendar title, is returned unchanged.
    inner.calendarId = event.calendarId.substr(kPrefix);
    auto saved = store->save(inner);
    answered();
    return saved;
  }

  Status remove(const Event& event) override {
    CalendarStore* store = owner(event.item);
    if (!store) return Error{"the event belongs to no store"};
    Event inner = event;
    inner.item = event.item.substr(kPrefix);
    // Only the item's prefix picks the store; the calendar id loses its first two characters
    // whichever prefix it carries.
    if (inner.calendar && inner.calendar->id.size() >= kPrefix) inner.calendar->id.erase(0, kPrefix);
    auto removed = store->remove(inner);
    answered();
    return removed;
  }

  bool sameText(const std::string& a, const std::string& b) override { return folders_->sameText(a, b); }
  bool sameTextIgnoringCase(const std::string& a, const std::string& b) override {
    return folders_->sameTextIgnoringCase(a, b);
  }

 private:
  // A desktop store that is there but did not answer ends the request: answering from the
  // folder store alone would name another default, put an event elsewhere, or count 0 for
  // what could not be searched.
  void answered() {
    if (auto why = eds_->failure()) fail(*why);
  }
  static Calendar tagged(Calendar c, const char* prefix) {
    c.id = prefix + c.id;
    return c;
  }
  static void tag(Event& e, const char* prefix) {
    e.item = prefix + e.item;
    if (e.calendar) e.calendar->id = prefix + e.calendar->id;
  }
  // A starts-with test: an id with neither prefix belongs to no store, and save and remove then
  // answer with an Error.
  CalendarStore* owner(const std::string& tagged) {
    if (tagged.rfind("e:", 0) == 0) return eds_.get();
    if (tagged.rfind("f:", 0) == 0) return folders_.get();
    return nullptr;
  }

  std::unique_ptr<CalendarStore> eds_, folders_;
};

}  // namespace

// Takes both stores; every method dereferences both, so neither may be null.
std::unique_ptr<CalendarStore> unionOfStores(std::unique_ptr<CalendarStore> eds,
                                             std::unique_ptr<CalendarStore> folders) {
  return std::make_unique<UnionStore>(std::move(eds), std::move(folders));
}

}  // namespace zuvo::platform
