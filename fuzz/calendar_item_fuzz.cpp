// One .ics file as another program may have written it, read and expanded the way a query
// does: it must never crash, hang past the expansion bounds, or list what lies outside the
// window; and the index's text form must hold what was read exactly.
#include <libical/ical.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "platform/calendar/files/expand.h"
#include "platform/calendar/files/index.h"
#include "platform/calendar/files/item.h"

using namespace zuvo::platform;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool ready = [] {
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
    icalerror_set_errors_are_fatal(0);
    return true;
  }();
  (void)ready;
  if (size > 64 * 1024) return 0;
  auto item = parseItem(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!item) return 0;
  std::string encoded = encodeItem(*item);
  auto back = decodeItem(encoded);
  if (!back || encodeItem(*back) != encoded) std::abort();

  startExpansionBudget();
  spanOf(*item);
  const Instant from = 1704067200, to = 1767225600;  // 2024 and 2025
  std::vector<Occurrence> out;
  expandItem(*item, from, to, out, 100);
  for (const Occurrence& o : out) {
    bool inside = o.end <= o.start ? (o.start >= from && o.start < to) : (o.start < to && o.end > from);
    if (!inside) std::abort();
  }
  if (out.size() > 100 * item->events.size()) std::abort();
  return 0;
}
