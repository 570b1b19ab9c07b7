#include "system/calendar/new_event.h"

#include <nlohmann/json.hpp>

#include "common/result_line.h"
#include "common/utf8.h"

namespace zuvo::system {

// Calendar text can't hold U+0000 (nor can the store's names and dates): a description with
// it in any of its texts describes nothing that could be stored or found.
std::optional<NewEvent> readNewEvent(std::string_view text) {
  // Without exceptions: a description that is not JSON is an answer, not an accident.
  nlohmann::json j = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
  if (j.is_discarded() || !j.is_object()) return std::nullopt;
  NewEvent e;
  for (auto [key, field] : {std::pair{"title", &e.title}, {"start", &e.start}, {"end", &e.end}}) {
    auto it = j.find(key);
    if (it == j.end() || !it->is_string()) return std::nullopt;
    *field = it->get<std::string>();
    if (field->find('\0') != std::string::npos) return std::nullopt;
  }
  auto allDay = j.find("allDay");
  if (allDay == j.end() || !allDay->is_boolean()) return std::nullopt;
  e.allDay = allDay->get<bool>();
  for (auto [key, field] : {std::pair{"calendar", &e.calendar}, {"location", &e.location}}) {
    auto it = j.find(key);
    if (it == j.end() || it->is_null()) continue;
    if (!it->is_string()) return std::nullopt;
    *field = it->get<std::string>();
    if ((*field)->find('\0') != std::string::npos) return std::nullopt;
  }
  return e;
}

NewEvent newEvent(std::string_view text) {
  auto e = readNewEvent(text);
  if (!e) fail("Not an event: " + utf8Text(text));
  return *e;
}

}  // namespace zuvo::system
