// The zones that times name, as the item being read defines them (see ItemZoneScope in
// expand.h), for the rule walks that work in a series' own frame.
#pragma once

#include <libical/ical.h>

#include "platform/calendar/files/item.h"
#include "platform/calendar/store.h"

namespace zuvo::platform {

// `c` as libical holds it, with its zone attached when the zone is known.
icaltimetype toIcal(const CalTime& c);

// The wall-clock time of `instant` in the frame of `form` (its zone, UTC, or local).
icaltimetype inFrameOf(const CalTime& form, Instant instant);

}  // namespace zuvo::platform
