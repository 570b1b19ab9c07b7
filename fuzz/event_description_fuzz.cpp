// Event descriptions are arbitrary bytes from the host: reading one never crashes; what is
// read holds no U+0000, reads again the same from its own JSON, and its date texts, when they
// read, are written back as the same text.
#include <cstdint>
#include <cstdlib>
#include <string>

#include <nlohmann/json.hpp>

#include "system/calendar/local_date.h"
#include "system/calendar/new_event.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("TZ", "UTC", 1);  // no daylight-saving gaps: every valid text round-trips
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  using zuvo::system::readLocalDate;
  if (auto at = readLocalDate(text); at && zuvo::system::localText(*at) != text) std::abort();
  auto e = zuvo::system::readNewEvent(text);
  if (!e) return 0;
  for (const std::string* s : {&e->title, &e->start, &e->end})
    if (s->find('\0') != std::string::npos) std::abort();
  nlohmann::json j{{"title", e->title}, {"start", e->start}, {"end", e->end}, {"allDay", e->allDay}};
  if (e->calendar) j["calendar"] = *e->calendar;
  if (e->location) j["location"] = *e->location;
  auto again = zuvo::system::readNewEvent(j.dump());
  if (!again || again->title != e->title || again->start != e->start || again->end != e->end ||
      again->allDay != e->allDay || again->calendar != e->calendar || again->location != e->location)
    std::abort();
  for (const std::string* date : {&e->start, &e->end})
    if (auto at = readLocalDate(*date); at && zuvo::system::localText(*at) != *date) std::abort();
  return 0;
}
