#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "platform/calendar/store.h"
#include "platform/calendar/store_union.h"
#include "platform/core/module_loader.h"

namespace zuvo::platform {
namespace {

const CalendarBackend* backend() {
  static const CalendarBackend* loaded =
      moduleTable<CalendarBackend>("calendar.so", "zuvoCalendarBackend");
  return loaded;
}

// Evolution Data Server's calendars live behind the user's session bus: without one there is
// nothing to ask, and the module (with its libraries) is not even loaded.
bool sessionBusKnown() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address && *address) return true;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  struct stat st {};
  return runtime && *runtime && stat((std::string(runtime) + "/bus").c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

const CalendarBackend* edsBackend() {
  static const CalendarBackend* loaded =
      moduleTable<CalendarBackend>("calendar_eds.so", "zuvoCalendarEdsBackend");
  return loaded;
}

}  // namespace

std::unique_ptr<CalendarStore> openCalendarStore(const std::string& zoneName) {
  const CalendarBackend* b = backend();
  std::unique_ptr<CalendarStore> folders(b ? b->open(zoneName) : nullptr);
  if (!folders || !sessionBusKnown()) return folders;
  const CalendarBackend* eds = edsBackend();
  std::unique_ptr<CalendarStore> desktop(eds ? eds->open(zoneName) : nullptr);
  if (!desktop) return folders;
  return unionOfStores(std::move(desktop), std::move(folders));
}

bool requestAccessThroughCalendarModule(const std::string& service, const PrivacyQuestion& question,
                                        std::function<void(PrivacyStatus)> done) {
  const CalendarBackend* b = backend();
  if (!b) return false;
  b->requestAccess(service, question, std::move(done));
  return true;
}

}  // namespace zuvo::platform
