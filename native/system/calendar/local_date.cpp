/*
 * Reads and writes the "yyyy-MM-ddTHH:mm" local form in the time zone taken once, and measures how
 * summer-time changes bend the link between a wall-clock text and an instant. readLocalDate checks
 * the text and asks the platform for its instant. wallOf and wallAt turn a text or an instant into
 * wall-clock fields counted as if UTC, so comparing the two shows whether the platform moved the
 * time (skippedBy) or whether another instant shows the same clock (localDates).
 */
#include "system/calendar/local_date.h"

#include <cstdio>
#include <ctime>

#include "common/result_line.h"
#include "common/utf8.h"
#include "platform/core/local_time.h"

namespace zuvo::system {
namespace {

// Filled by createLocalFormat; localFormat fills it on first use if start-up has not.
std::optional<LocalFormat> format;

// The value of `count` ASCII digits at `at`, or -1.
int digits(std::string_view text, size_t at, size_t count) {
  int value = 0;
  for (size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return -1;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

}  // namespace

void createLocalFormat() {
  tzset();
  format = LocalFormat{platform::processZoneName()};
}

const LocalFormat& localFormat() {
  if (!format) createLocalFormat();
  return *format;
}

std::optional<Instant> readLocalDate(std::string_view t) {
  // Called only so that the zone is fixed before any local conversion.
  localFormat();
  if (t.size() != 16 || t[4] != '-' || t[7] != '-' || t[10] != 'T' || t[13] != ':') return std::nullopt;
  int year = digits(t, 0, 4), month = digits(t, 5, 2), day = digits(t, 8, 2);
  int hour = digits(t, 11, 2), minute = digits(t, 14, 2);
  if (year < 1 || month < 1 || month > 12 || day < 1 || hour < 0 || hour > 23 || minute < 0 ||
      minute > 59 || day > platform::daysInMonth(year, month))
    return std::nullopt;
  return platform::localInstant({year, month, day, hour, minute, 0});
}

namespace {

// The text's own fields, as a wall-clock time counted like an instant.
Instant wallOf(std::string_view t) {
  tm w{};
  w.tm_year = digits(t, 0, 4) - 1900, w.tm_mon = digits(t, 5, 2) - 1, w.tm_mday = digits(t, 8, 2);
  w.tm_hour = digits(t, 11, 2), w.tm_min = digits(t, 14, 2);
  return timegm(&w);
}

Instant wallAt(Instant instant) {
  platform::LocalFields f = platform::localFields(instant);
  tm w{};
  w.tm_year = f.year - 1900, w.tm_mon = f.month - 1, w.tm_mday = f.day;
  w.tm_hour = f.hour, w.tm_min = f.minute, w.tm_sec = f.second;
  return timegm(&w);
}

}  // namespace

std::vector<Instant> localDates(std::string_view text) {
  auto first = readLocalDate(text);
  if (!first) return {};
  std::vector<Instant> out{*first};
  const Instant wall = wallOf(text);
  // The offsets a day either side cover every change near the time.
  for (Instant near : {*first - 86400, *first + 86400}) {
    // wallAt(near) - near is the zone's offset a day away, such as 3600 in winter and 7200 in
    // summer, and subtracting it from the wall time gives a candidate instant. A candidate is kept
    // only if it is later than the last one kept and really shows that wall time, so a repeated
    // time yields two instants and an ordinary time stays single.
    Instant instant = wall - (wallAt(near) - near);
    if (instant > out.back() && wallAt(instant) == wall) out.push_back(instant);
  }
  return out;
}

Instant skippedBy(std::string_view text) {
  auto instant = readLocalDate(text);
  if (!instant) return 0;
  // Zero unless the platform moved a skipped wall time: 02:30 read as 03:30 gives 3600.
  return wallAt(*instant) - wallOf(text);
}

Instant localDate(std::string_view text) {
  auto instant = readLocalDate(text);
  if (!instant) fail("Not a date and time: " + utf8Text(text));
  return *instant;
}

Instant storableDate(std::string_view text) {
  Instant instant = localDate(text);
  auto utc = [](int year, int month, int day) {
    tm t{};
    t.tm_year = year - 1900, t.tm_mon = month - 1, t.tm_mday = day;
    return static_cast<Instant>(timegm(&t));
  };
  static const Instant first = utc(1, 1, 2), last = utc(3000, 12, 30);
  if (instant < first || instant >= last) fail("Not a date and time: " + utf8Text(text));
  return instant;
}

std::string localText(Instant instant) {
  localFormat();
  platform::LocalFields f = platform::localFields(instant);
  char out[32];
  std::snprintf(out, sizeof out, "%04d-%02d-%02dT%02d:%02d", f.year, f.month, f.day, f.hour, f.minute);
  return out;
}

}  // namespace zuvo::system
