// The calendar store over iCalendar files in folders: the module lib/zuvo/calendar.so.
#include <glib.h>
#include <libical/ical.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "common/utf8.h"
#include "platform/calendar/files/expand.h"
#include "platform/calendar/files/folders.h"
#include "platform/calendar/files/index.h"
#include "platform/calendar/files/write.h"
#include "platform/calendar/store.h"
#include "platform/core/atomic_file.h"
#include "platform/core/module_loader.h"
#include "platform/glib/normal_form.h"
#include "platform/privacy/privacy.h"

namespace zuvo::platform {
namespace {

std::string validText(const std::string& s) { return utf8Text(s); }

std::optional<std::string> validText(const std::optional<std::string>& s) {
  if (!s) return std::nullopt;
  return validText(*s);
}

std::string normalised(const std::string& s, bool fold) { return normalisedText(s, fold).value_or(s); }

class FolderStore final : public CalendarStore {
 public:
  explicit FolderStore(std::string zoneName) : zoneName_(std::move(zoneName)), root_(calendarRoot()) {}

  std::vector<Calendar> calendars() override {
    std::vector<Calendar> out;
    for (auto& f : folders()) out.push_back(f.calendar);
    return out;
  }

  std::optional<Calendar> defaultCalendarForNewEvents() override {
    auto name = defaultFolderName(root_);
    if (!name) return std::nullopt;
    for (auto& f : folders())
      if (f.calendar.id == *name) return f.calendar;
    return std::nullopt;
  }

  std::vector<Event> events(Instant from, Instant to) override { return collect(from, to, SIZE_MAX); }

  std::vector<Event> earliestEvents(Instant from, Instant to, std::size_t limit) override {
    auto out = collect(from, to, limit);
    keepEarliest(out, limit);
    return out;
  }

  // Earliest first, equal starts in the order found; cut to `limit`.
  static void keepEarliest(std::vector<Event>& list, std::size_t limit) {
    std::stable_sort(list.begin(), list.end(),
                     [](const Event& a, const Event& b) { return a.start < b.start; });
    if (list.size() > limit) list.resize(limit);
  }

  // The occurrences in the window in the store's order; with a limit, what can't be among
  // the `limit` earliest may be dropped on the way, so that memory stays bounded.
  std::vector<Event> collect(Instant from, Instant to, std::size_t limit) {
    startExpansionBudget();
    std::vector<Event> out;
    std::vector<Occurrence> found;
    Window window{from, to};
    for (const CalendarFolder& folder : folders()) {
      const Calendar& calendar = folder.calendar;
      forEachItem(folder.path, window, [&](const std::string& path, const Item& item) {
        found.clear();
        expandItem(item, window.from, window.to, found, limit);
        for (const Occurrence& o : found) {
          Event e;
          e.title = validText(o.event->summary);
          e.location = validText(o.event->location);
          e.start = o.start;
          e.end = o.end;
          e.allDay = o.allDay;
          e.calendar = calendar;
          // An occurrence that an override's range changed is still one of its series: it is
          // taken out of the series, as listed there.
          const ItemEvent& stored = o.master ? *o.master : *o.event;
          StoredAs kind = stored.recurrenceId ? StoredAs::override
                          : o.original        ? StoredAs::occurrence
                                              : StoredAs::single;
          StoredRef ref;
          ref.path = path;
          ref.uid = stored.uid;
          ref.kind = kind;
          ref.original = stored.recurrenceId ? stored.recurrenceId : o.original;
          ref.summary = stored.summary;
          ref.start = stored.start;
          e.item = encodeRef(ref);
          out.push_back(std::move(e));
        }
        if (limit != SIZE_MAX && out.size() >= 2 * limit + 64) {
          keepEarliest(out, limit);
          // An occurrence that starts at or after the last one kept would sort after it (equal
          // starts stay in the order found): the rest of the walk need look no further.
          window.to = std::min(window.to, out.back().start);
        }
      });
    }
    return out;
  }

  Result<std::string> save(const NewEventData& event) override {
    const CalendarFolder* target = nullptr;
    auto all = folders();
    for (auto& f : all)
      if (f.calendar.id == event.calendarId) target = &f;
    if (!target) return Error{"That calendar no longer exists."};
    const std::string& title = target->calendar.title;
    if (!target->calendar.allowsContentModifications)
      return Error{"The calendar \xE2\x80\x9C" + title + "\xE2\x80\x9D is read-only."};
    if (event.end < event.start) return Error{"The start date must be before the end date."};
    // iCalendar text has no way to write a carriage return: refused rather than dropped, so
    // that what is added is what is listed and removed.
    if (event.title.find('\r') != std::string::npos ||
        (event.location && event.location->find('\r') != std::string::npos))
      return Error{"Calendar text can't hold a carriage return."};
    std::string uid = freshUid();
    Status written = replaceFile(target->path + "/" + uid + ".ics", newEventText(event, uid, zoneName_),
                                 Replace::onlyIfNew);
    if (!written) {
      int code = written.error().code;  // of the failed write
      return Error{"Zuvo couldn't write to the calendar \xE2\x80\x9C" + title +
                       "\xE2\x80\x9D: " + std::strerror(code) + ".",
                   code};
    }
    return title;
  }

  Status remove(const Event& event) override {
    auto ref = decodeRef(event.item);
    if (!ref) return ref.error();
    // A read-only calendar keeps its events.
    std::string folder = ref->path.substr(0, ref->path.rfind('/'));
    if (isReadOnlyCalendar(folder)) return Error{"the calendar is read-only"};
    return removeOccurrence(*ref);
  }

  bool sameText(const std::string& a, const std::string& b) override {
    return normalised(a, false) == normalised(b, false);
  }

  bool sameTextIgnoringCase(const std::string& a, const std::string& b) override {
    return normalised(a, true) == normalised(b, true);
  }

 private:
  const std::vector<CalendarFolder>& folders() {
    if (!folders_) {
      folders_ = calendarFolders(root_);
      // Titles come from file and folder names: a line must never be lost to bad bytes.
      for (auto& f : *folders_) f.calendar.title = validText(f.calendar.title);
    }
    return *folders_;
  }

  std::string zoneName_, root_;
  std::optional<std::vector<CalendarFolder>> folders_;
};

CalendarStore* openStore(const std::string& zoneName) { return new FolderStore(zoneName); }

void requestAccess(const std::string& service, const PrivacyQuestion& question,
                   std::function<void(PrivacyStatus)> done) {
  requestPrivacy(service, question, std::move(done));
}

}  // namespace
}  // namespace zuvo::platform

ZUVO_MODULE_ENTRY(zuvo::platform::kCalendarModule, zuvoCalendarBackend) {
  // A malformed file must be skipped, never end the process.
  icalerror_set_errors_are_fatal(0);
  static const zuvo::platform::CalendarBackend backend{zuvo::platform::openStore,
                                                       zuvo::platform::requestAccess};
  return &backend;
}
