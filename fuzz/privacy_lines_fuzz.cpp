// The privacy answers file may be edited by hand into anything: recording an answer must
// leave exactly that answer for its service and every other service's answer as it was.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/privacy/answer_lines.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  const char* services[] = {"calendars", "speech", "a", "calendars2"};
  std::string out = zuvo::platform::withPrivacyLine(text, "calendars", "granted");
  if (zuvo::platform::privacyLineValue(out, "calendars") != "granted") std::abort();
  for (const char* other : services) {
    if (std::string_view(other) == "calendars") continue;
    if (zuvo::platform::privacyLineValue(out, other) != zuvo::platform::privacyLineValue(text, other))
      std::abort();
  }
  // Recording again changes nothing.
  if (zuvo::platform::withPrivacyLine(out, "calendars", "granted") != out) std::abort();
  return 0;
}
