/*
 * Opens the folder calendar store through the module's backend table. Both entry points answer
 * with null or false when the module can't be loaded.
 */
#include "platform/calendar_store.h"
#include "platform/install_dirs.h"

namespace zuvo::platform {
namespace {

const CalendarBackend* backend() {
  // Loaded once, on first use, with the language's guarantee for static locals; a missing module
  // or symbol is kept as null and never tried again.
  static const CalendarBackend* loaded = [] {
    auto factory = reinterpret_cast<const CalendarBackend* (*)()>(
        moduleSymbol("calendar.so", "zuvoCalendarBackend"));
    return factory ? factory() : nullptr;
  }();
  return loaded;
}

}  // namespace

std::unique_ptr<CalendarStore> openCalendarStore(const std::string& zoneName) {
  const CalendarBackend* b = backend();
  return std::unique_ptr<CalendarStore>(b ? b->open(zoneName) : nullptr);
}

bool requestAccessThroughCalendarModule(const std::string& service, const PrivacyQuestion& question,
                                        std::function<void(PrivacyStatus)> done) {
  const CalendarBackend* b = backend();
  if (!b) return false;
  b->requestAccess(service, question, std::move(done));
  return true;
}

}  // namespace zuvo::platform
