/*
 * Turns the argument list into one call. Each row of a constant table names the first word, a test
 * for the second word and an optional exact count of further arguments. dispatch runs the first
 * row that all three accept and ends the run with the usage line otherwise. integerText is the
 * numeric test, and the brightness row parses the word a second time with it.
 */
#include "system/dispatch.h"

#include <array>
#include <charconv>

#include "common/result_line.h"
#include "system/calendar/calendar.h"
#include "system/calendar/calendar_access.h"
#include "system/documents/opens_with.h"
#include "system/documents/pdf_text.h"
#include "system/settings/settings.h"

namespace zuvo::system {

const std::string_view usage =
    "usage: zuvo-system bluetooth status|on|off | appearance status|dark|light | "
    "brightness status|<0-100> | calendar status|request|calendars | "
    "calendar events <from> <to> | calendar add|remove <json> | pdf-text <file> | "
    "opens-with <file>";

std::optional<std::int64_t> integerText(std::string_view word) {
  std::string_view digits = word;
  // The sign is stripped only from the view that is checked for digits, so "+" or "-" alone is
  // refused; word keeps its sign until the "+" is dropped for from_chars below.
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  for (char c : digits)
    if (c < '0' || c > '9') return std::nullopt;
  if (word[0] == '+') word.remove_prefix(1);  // from_chars takes "-" but not "+"
  std::int64_t value;
  auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
  // A number too large for 64 bits makes from_chars report result_out_of_range, so it is refused
  // rather than wrapped.
  if (ec != std::errc() || end != word.data() + word.size()) return std::nullopt;
  return value;
}

namespace {

// What the second word must be: one of up to two exact words, or any word a test accepts.
struct Second {
  std::array<std::string_view, 2> words{};
  bool (*accepts)(std::string_view) = nullptr;

  // When a test is set, the words are not looked at; otherwise an empty second slot is skipped, so
  // a row made with one word accepts only that word.
  bool matches(const std::string& w) const {
    if (accepts) return accepts(w);
    return w == words[0] || (!words[1].empty() && w == words[1]);
  }
};

constexpr Second is(std::string_view a, std::string_view b = {}) { return {{a, b}, nullptr}; }
constexpr Second anyWord{{}, [](std::string_view) { return true; }};
constexpr Second integerWord{{}, [](std::string_view w) { return integerText(w).has_value(); }};

constexpr int ignored = -1;

struct Row {
  std::string_view command;
  Second second;
  int further;  // exact count of arguments after the second word, or `ignored`
  void (*run)(const Args&);
};

// Tried in order; the first row that matches is carried out.
constexpr Row rows[] = {
    {"bluetooth", is("status"), ignored,
     [](const Args&) {
       emit({{"on", bluetoothOn()}});
     }},
    {"bluetooth", is("on", "off"), ignored,
     [](const Args& args) {
       setBluetooth(args[1] == "on");
       emit({{"on", bluetoothOn()}});  // the state read back, not the one asked for
     }},
    {"appearance", is("status"), ignored,
     [](const Args&) {
       emit({{"dark", darkMode()}});
     }},
    {"appearance", is("dark", "light"), ignored,
     [](const Args& args) {
       bool dark = args[1] == "dark";
       setDarkMode(dark);
       emit({{"dark", dark}});  // the appearance asked for; it is not read back
     }},
    {"brightness", is("status"), ignored,
     [](const Args&) {
       emit({{"percent", brightness()}});
     }},
    {"brightness", integerWord, ignored,
     [](const Args& args) {
       // integerWord has already accepted args[1], so the optional holds a value; it is passed on
       // as parsed.
       setBrightness(*integerText(args[1]));
       emit({{"percent", brightness()}});
     }},
    {"calendar", is("status"), ignored,
     [](const Args&) {
       emit({{"access", calendarAccess()}});
     }},
    {"calendar", is("request"), ignored,
     [](const Args&) {
       emit({{"access", requestCalendarAccess()}});
     }},
    {"calendar", is("calendars"), ignored, [](const Args&) { calendars(); }},
    {"calendar", is("events"), 2, [](const Args& a) { events(a[2], a[3]); }},
    {"calendar", is("add"), 1, [](const Args& a) { addEvent(a[2]); }},
    {"calendar", is("remove"), 1, [](const Args& a) { removeEvent(a[2]); }},
    {"pdf-text", anyWord, ignored, [](const Args& a) { pdfText(a[1]); }},
    {"opens-with", anyWord, ignored, [](const Args& a) { opensWith(a[1]); }},
};

}  // namespace

void dispatch(const Args& args) {
  // A single word is also refused, by the size check in the loop, after all rows have been tried.
  if (args.empty()) fail(usage);
  for (const Row& row : rows) {
    if (args.size() < 2 || args[0] != row.command || !row.second.matches(args[1])) continue;
    // Reached only with at least two arguments. "calendar events a b" has 4, and 4 - 2 = 2
    // matches; a fifth word skips the row, and with no later row for that command the run ends
    // with the usage line.
    if (row.further != ignored && args.size() - 2 != static_cast<size_t>(row.further)) continue;
    row.run(args);
    return;
  }
  fail(usage);
}

}  // namespace zuvo::system
