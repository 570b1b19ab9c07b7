// What an index entry may hold after damage: decoding either refuses it (the file is read
// again) or gives an item that encodes back to the same text and expands without fault.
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
    setenv("TZ", "America/New_York", 1);
    tzset();
    icalerror_set_errors_are_fatal(0);
    return true;
  }();
  (void)ready;
  if (size > 64 * 1024) return 0;
  auto item = decodeItem(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!item) return 0;
  std::string encoded = encodeItem(*item);
  auto again = decodeItem(encoded);
  if (!again || encodeItem(*again) != encoded) std::abort();
  startExpansionBudget();
  spanOf(*item);
  std::vector<Occurrence> out;
  expandItem(*item, 1704067200, 1767225600, out, 100);
  return 0;
}
