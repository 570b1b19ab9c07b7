// A zone's offsets worked out by the store against libical's own for the same VTIMEZONE.
#include <gtest/gtest.h>
#include <libical/ical.h>

#include <string>
#include <vector>

#include "platform/calendar/files/zone_rules.h"

using namespace zuvo::platform;

namespace {

long libicalOffset(icaltimezone* zone, Instant instant) {
  icaltimetype t =
      icaltime_from_timet_with_zone(static_cast<time_t>(instant), 0, icaltimezone_get_utc_timezone());
  int daylight = 0;
  return icaltimezone_get_utc_offset_of_utc_time(zone, &t, &daylight);
}

std::string observance(const char* kind, const char* start, const char* from, const char* to,
                       const char* rule) {
  std::string text = std::string("BEGIN:") + kind + "\r\nDTSTART:" + start + "\r\n";
  if (*from) text += std::string("TZOFFSETFROM:") + from + "\r\n";
  text += std::string("TZOFFSETTO:") + to + "\r\n";
  if (*rule) text += std::string(rule) + "\r\n";
  return text + "END:" + kind + "\r\n";
}

std::string vtimezone(const std::string& tzid, const std::vector<std::string>& observances) {
  std::string text = "BEGIN:VTIMEZONE\r\nTZID:" + tzid + "\r\n";
  for (const std::string& o : observances) text += o;
  return text + "END:VTIMEZONE\r\n";
}

// A zone of two yearly rules, as most are: each change's start, offsets and days a year.
struct Change {
  const char *start, *from, *to, *days;
};
std::string twoChanges(const std::string& tzid, const Change& standard, const Change& daylight) {
  auto rule = [](const char* days) { return std::string("RRULE:FREQ=YEARLY;") + days; };
  return vtimezone(
      tzid,
      {observance("STANDARD", standard.start, standard.from, standard.to, rule(standard.days).c_str()),
       observance("DAYLIGHT", daylight.start, daylight.from, daylight.to, rule(daylight.days).c_str())});
}

constexpr Instant kYear = 31556952;  // a mean Gregorian year
constexpr Instant at1601 = -11644473600, at1890 = -2524521600, at2100 = 4102444800, at2499 = 16693689600;

struct Case {
  std::string name;
  icaltimezone* zone;
  Instant from, to;
};

// Every instant a quarter of a day apart, and the second before and at each change that
// libical gives, from `from` to `to`.
void expectSameOffsets(const Case& c) {
  std::optional<ZoneRules> rules = ZoneRules::read(icaltimezone_get_component(c.zone));
  ASSERT_TRUE(rules) << c.name;
  constexpr Instant step = 21599;
  long previous = libicalOffset(c.zone, c.from);
  int changes = 0, mismatches = 0;
  for (Instant t = c.from; t < c.to && mismatches < 5; t += step) {
    long expected = libicalOffset(c.zone, t);
    if (rules->offsetAt(t) != expected) ++mismatches, ADD_FAILURE() << c.name << " at " << t;
    if (expected == previous) continue;
    Instant before = t - step, after = t;  // the change is in between: find its second
    while (after - before > 1) {
      Instant middle = before + (after - before) / 2;
      (libicalOffset(c.zone, middle) == previous ? before : after) = middle;
    }
    ++changes;
    if (rules->offsetAt(before) != previous || rules->offsetAt(after) != expected)
      ++mismatches, ADD_FAILURE() << c.name << " at the change at " << after;
    previous = expected;
  }
  EXPECT_GT(changes, 0) << c.name;  // the range does cross changes
}

// Zones made from text, freed with their components at the end of the test.
struct MadeZones {
  std::vector<icaltimezone*> zones;
  icaltimezone* operator()(const std::string& text) {
    icalcomponent* c = icalparser_parse_string(text.c_str());
    icaltimezone* z = icaltimezone_new();
    EXPECT_TRUE(icaltimezone_set_component(z, c));
    zones.push_back(z);
    return z;
  }
  ~MadeZones() {
    for (icaltimezone* z : zones) icaltimezone_free(z, 1);
  }
};

}  // namespace

// Zones as Outlook and Exchange write them, with rules from 1601 on whose DTSTART is not one
// of their days, and zones of the database as libical reads them from the system's files,
// with their history of one-off changes, RDATEs, rules with UNTIL and odd rules.
TEST(ZoneRules, GiveLibicalsOffsets) {
  MadeZones zoneFromText;
  const std::vector<Case> cases = {
      {"Outlook, Western Europe",
       zoneFromText(twoChanges("W. Europe Standard Time",
                               {"16010101T030000", "+0200", "+0100", "BYDAY=-1SU;BYMONTH=10"},
                               {"16010101T020000", "+0100", "+0200", "BYDAY=-1SU;BYMONTH=3"})),
       at1601, at1601 + 40 * kYear},
      {"Outlook, Eastern Australia (southern summer)",
       zoneFromText(twoChanges("AUS Eastern Standard Time",
                               {"16010401T030000", "+1100", "+1000", "BYDAY=1SU;BYMONTH=4"},
                               {"16011007T020000", "+1000", "+1100", "BYDAY=1SU;BYMONTH=10"})),
       at2100 - 40 * kYear, at2100},
      {"Outlook, Pacific South America (Saturday at midnight)",
       zoneFromText(twoChanges("Pacific SA Standard Time",
                               {"16010101T000000", "-0300", "-0400", "BYDAY=1SA;BYMONTH=4"},
                               {"16010101T000000", "-0400", "-0300", "BYDAY=1SA;BYMONTH=9"})),
       at2499 - 40 * kYear, at2499},
      {"a custom zone: two rules with UNTIL, two without, second Sunday as seven days",
       zoneFromText(vtimezone(
           "Custom", {observance("DAYLIGHT", "20070311T020000", "-0500", "-0400",
                                 "RRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=SU;BYMONTHDAY=8,9,10,11,12,13,14"),
                      observance("STANDARD", "20071104T020000", "-0400", "-0500",
                                 "RRULE:FREQ=YEARLY;BYMONTH=11;BYDAY=1SU"),
                      observance("DAYLIGHT", "19870405T020000", "-0500", "-0400",
                                 "RRULE:FREQ=YEARLY;BYMONTH=4;BYDAY=1SU;UNTIL=20060402T070000Z"),
                      observance("STANDARD", "19671029T020000", "-0400", "-0500",
                                 "RRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU;UNTIL=20061029T060000Z"),
                      observance("STANDARD", "19200101T000000", "", "-0500", "")})),
       at1890, at2100},
      {"changes that fall in the year before in UTC: the first Sunday of January, 00:30 at +13:00",
       zoneFromText(twoChanges("Early", {"20000402T030000", "+1400", "+1300", "BYDAY=1SU;BYMONTH=4"},
                               {"20000102T003000", "+1300", "+1400", "BYDAY=1SU;BYMONTH=1"})),
       at2100 - 60 * kYear, at2100},
      {"changes that fall in the year after in UTC: the last Sunday of December, 23:00 at -11:00",
       zoneFromText(twoChanges("Late", {"20000305T020000", "-1000", "-1100", "BYDAY=1SU;BYMONTH=3"},
                               {"20001231T230000", "-1100", "-1000", "BYDAY=-1SU;BYMONTH=12"})),
       at2100 - 60 * kYear, at2100},
      {"Europe/Berlin", icaltimezone_get_builtin_timezone("Europe/Berlin"), at1890, at2100},
      {"America/New_York", icaltimezone_get_builtin_timezone("America/New_York"), at1890, at2100},
      {"Europe/London", icaltimezone_get_builtin_timezone("Europe/London"), at1890, at2100},
      {"Australia/Lord_Howe", icaltimezone_get_builtin_timezone("Australia/Lord_Howe"), at1890, at2100},
      {"America/Santiago", icaltimezone_get_builtin_timezone("America/Santiago"), at1890, at2100},
      {"Pacific/Chatham", icaltimezone_get_builtin_timezone("Pacific/Chatham"), at1890, at2100},
  };
  for (const Case& c : cases) {
    ASSERT_NE(c.zone, nullptr) << c.name;
    expectSameOffsets(c);
  }
}

// Yearly rules of other forms that libical's iterator walks quickly are listed by it, and the
// offsets are libical's. A rule of any other form, or rules that name too many days, leave the
// zone unread (libical's own walk of those may take hours), and reading it takes no time.
TEST(ZoneRules, ListOtherYearlyRulesAndRefuseTheRest) {
  const std::string standard = observance("STANDARD", "19901028T030000", "+0200", "+0100",
                                          "RRULE:FREQ=YEARLY;BYDAY=-1SU;BYMONTH=10");
  auto withDaylight = [&](const char* start, const char* rule) {
    return vtimezone("Odd", {observance("DAYLIGHT", start, "+0100", "+0200", rule), standard});
  };
  MadeZones zoneFromText;
  const std::vector<Case> read = {
      {"every other year",
       zoneFromText(
           withDaylight("19900325T020000", "RRULE:FREQ=YEARLY;INTERVAL=2;BYDAY=-1SU;BYMONTH=3")),
       at1890, at2100},
      {"two days a year, without end",
       zoneFromText(withDaylight("19900325T020000", "RRULE:FREQ=YEARLY;BYDAY=-1SU;BYMONTH=3,11")),
       at1890, at2100},
      {"thirty times",
       zoneFromText(withDaylight("19900325T020000", "RRULE:FREQ=YEARLY;BYDAY=-1SU;BYMONTH=3;COUNT=30")),
       at1890, at2100},
      {"two days a year from 1601",
       zoneFromText(withDaylight("16010325T020000", "RRULE:FREQ=YEARLY;BYDAY=-1SU;BYMONTH=3,11")),
       at2100 - 40 * kYear, at2100},
  };
  for (const Case& c : read) expectSameOffsets(c);

  std::string manyRules;  // each names a day a year from 1601, 36,000 days in all
  for (int month = 1; month <= 12; ++month)
    for (const char* week : {"1", "2", "3"})
      manyRules += "RRULE:FREQ=YEARLY;BYDAY=" + std::string(week) +
                   "SU;BYMONTH=" + std::to_string(month) + "\r\n";
  manyRules.resize(manyRules.size() - 2);
  const std::vector<std::pair<std::string, std::string>> refused = {
      {"a fifth Sunday, not every year", "RRULE:FREQ=YEARLY;BYDAY=5SU;BYMONTH=3"},
      {"monthly", "RRULE:FREQ=MONTHLY;BYDAY=-1SU"},
      {"every second, with UNTIL: billions of steps", "RRULE:FREQ=SECONDLY;UNTIL=25000101T000000Z"},
      {"every minute, without end", "RRULE:FREQ=MINUTELY"},
      {"every day", "RRULE:FREQ=DAILY"},
      {"never a day", "RRULE:FREQ=YEARLY;BYMONTH=2;BYMONTHDAY=30;UNTIL=20500101T000000Z"},
      {"a second Sunday that is also the first of the month",
       "RRULE:FREQ=YEARLY;BYDAY=2SU;BYMONTHDAY=1"},
      {"every Friday from 1601", "RRULE:FREQ=YEARLY;BYDAY=FR"},
      {"36 rules of a day a year from 1601", manyRules},
  };
  for (const auto& [name, rule] : refused) {
    std::string text = withDaylight("16010101T020000", rule.c_str());
    icalcomponent* c = icalparser_parse_string(text.c_str());
    ASSERT_NE(c, nullptr);
    EXPECT_FALSE(ZoneRules::read(c)) << name;
    icalcomponent_free(c);
  }
}
