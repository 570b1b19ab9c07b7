// The access gate: every calendar operation runs with full access or ends with "no-access".
#pragma once

#include <memory>
#include <string>

#include "platform/calendar/store.h"

namespace zuvo::system {

// "notDetermined", "restricted", "denied", "granted" or "writeOnly", read afresh.
std::string calendarAccess();

// Asks the user while nobody has answered yet, waiting as long as they take; then the
// access word read afresh.
std::string requestCalendarAccess();

// A new store when access is "granted"; otherwise the run ends with "no-access".
std::unique_ptr<platform::CalendarStore> calendarStore();

}  // namespace zuvo::system
