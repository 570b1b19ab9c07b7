#include "system/calendar/calendar_access.h"

#include <semaphore>

#include "common/result_line.h"
#include "platform/core/info_plist.h"
#include "platform/privacy/privacy.h"
#include "system/calendar/local_date.h"

namespace zuvo::system {

std::string calendarAccess() {
  return std::string(platform::privacyWord(platform::privacyStatus("calendars")));
}

std::string requestCalendarAccess() {
  std::string now = calendarAccess();
  if (now != "notDetermined") return now;
  // Static: the asking thread may still be leaving release() when this thread goes on.
  static std::counting_semaphore<1> answered(0);
  // The usage text is read here, in the executable: the module has a property list of none.
  platform::PrivacyQuestion question{
      "Zuvo would like to access your calendars.",
      platform::infoPlistValue("NSCalendarsUsageDescription").value_or("")};
  if (platform::requestAccessThroughCalendarModule("calendars", question,
                                                   [](platform::PrivacyStatus) { answered.release(); }))
    answered.acquire();
  return calendarAccess();
}

std::unique_ptr<platform::CalendarStore> calendarStore() {
  if (calendarAccess() != "granted") fail("no-access");
  auto store = platform::openCalendarStore(localFormat().zoneName);
  if (!store) fail("Zuvo's calendar support is missing from this installation.");
  return store;
}

}  // namespace zuvo::system
