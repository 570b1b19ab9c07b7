// The user's calendars in both stores as one: Evolution Data Server's (the desktop's own) and
// the folder store. Calendar ids and event references carry a prefix naming the store they
// belong to, so queries and removals go across both and a save reaches the right one.
#pragma once

#include <memory>

#include "platform/calendar/store.h"

namespace zuvo::platform {

// Calendars in one stable order, EDS's first. The default calendar for new events: the folder
// calendar named in the folder store's ".default" (an explicit choice wins), else EDS's
// default, else none. Texts are compared by the folder store.
std::unique_ptr<CalendarStore> unionOfStores(std::unique_ptr<CalendarStore> eds,
                                             std::unique_ptr<CalendarStore> folders);

}  // namespace zuvo::platform
