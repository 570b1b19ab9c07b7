// The event description of "calendar add" and "calendar remove": one JSON object.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zuvo::system {

struct NewEvent {
  std::string title, start, end;
  bool allDay = false;
  std::optional<std::string> calendar, location;
};

// The description read from `text`, or the end of the run with "Not an event: " and the text.
NewEvent newEvent(std::string_view text);

// The same reading without ending the run.
std::optional<NewEvent> readNewEvent(std::string_view text);

}  // namespace zuvo::system
