// The store's reading code on its own: the rules expanded by its own arithmetic against
// libical's iterator, and the index's strict decoding.
#include <gtest/gtest.h>
#include <libical/ical.h>

#include <cstdlib>
#include <ctime>
#include <set>
#include <string>
#include <vector>

#include "platform/calendar/files/expand.h"
#include "platform/calendar/files/index.h"
#include "platform/calendar/files/item.h"
#include "process.h"

using namespace zuvo::platform;

namespace {

// Floating times are read in the process's zone: UTC unless a case says otherwise.
const zuvo::test::ScopedEnv inUtc{"TZ", "UTC"};

CalTime timeAt(CalTime::Kind kind, int y, int mo, int d, int h, int mi, const std::string& tzid = "") {
  CalTime t;
  t.kind = kind;
  t.year = y, t.month = mo, t.day = d;
  if (kind != CalTime::date) t.hour = h, t.minute = mi;
  t.tzid = tzid;
  return t;
}

Instant utc(int y, int mo, int d, int h = 0) {
  tm t{};
  t.tm_year = y - 1900, t.tm_mon = mo - 1, t.tm_mday = d, t.tm_hour = h;
  return timegm(&t);
}

// Every occurrence of `rule` from `start` on, as libical's iterator gives them, walked from
// the series' start, up to `until` (an instant) or `most` occurrences.
std::vector<CalTime> libicalStarts(const CalTime& start, const std::string& rule, Instant until,
                                   size_t most) {
  icalrecurrencetype r = icalrecurrencetype_from_string(rule.c_str());
  icaltimetype dtstart = icalFields(start);
  if (start.kind == CalTime::zoned) dtstart.zone = icaltimezone_get_builtin_timezone(start.tzid.c_str());
  icalrecur_iterator* it = icalrecur_iterator_new(r, dtstart);
  std::vector<CalTime> out;
  for (icaltimetype t; out.size() < most && !icaltime_is_null_time(t = icalrecur_iterator_next(it));) {
    CalTime c = start;
    c.year = t.year, c.month = t.month, c.day = t.day;
    if (start.kind != CalTime::date) c.hour = t.hour, c.minute = t.minute, c.second = t.second;
    if (instantOf(c) >= until) break;
    out.push_back(c);
  }
  icalrecur_iterator_free(it);
  return out;
}

struct NamedWindow {
  const char* name;
  Instant from, to;
};

}  // namespace

// Where libical 3.0 departs from the rules' meaning the store keeps to the meaning, so these
// are not in the table: a zoned start repeated within a day (libical steps in absolute time),
// INTERVAL together with BYHOUR or BYMINUTE (libical drops the interval), BYMONTHDAY=-1
// within a day's repeats (libical never matches it), the start's own day of a MINUTELY rule
// (libical skips matching times later that day), and a start in a gap of summer time
// (libical keeps the shifted hour for one more day). Weekly rules with an interval and weeks
// that start on another day than Monday or Sunday are left to libical, which counts their
// weeks from another one than the start's.
//
// Each rule from each kind of start, in windows before, across and after the series and
// across changes of summer time; with an exception and a moved occurrence.
TEST(Expand, OwnArithmeticGivesLibicalsOccurrences) {
  const std::vector<CalTime> startsOf = {
      timeAt(CalTime::zoned, 2024, 1, 31, 1, 30, "America/New_York"),  // 01:30 repeats in November
      timeAt(CalTime::zoned, 2024, 2, 29, 9, 0, "Europe/Berlin"),      // a leap day
      timeAt(CalTime::utc, 2024, 1, 31, 23, 0),
      timeAt(CalTime::floating, 2024, 3, 31, 9, 15),
      timeAt(CalTime::date, 2024, 2, 29, 0, 0),
      timeAt(CalTime::floating, 2024, 3, 30, 9, 15),  // a Saturday: weeks that start on Sunday
      timeAt(CalTime::utc, 1965, 3, 1, 9, 15),        // before 1970, where day numbers are negative
  };
  const std::vector<std::string> rules = {
      "FREQ=DAILY",
      "FREQ=DAILY;INTERVAL=3",
      "FREQ=DAILY;COUNT=10",
      "FREQ=WEEKLY;INTERVAL=2;UNTIL=20240601",
      "FREQ=WEEKLY;UNTIL=20241110T063000Z",
      "FREQ=MONTHLY",
      "FREQ=MONTHLY;INTERVAL=5;COUNT=12",
      "FREQ=YEARLY",
      "FREQ=YEARLY;INTERVAL=2;COUNT=5",
      "FREQ=WEEKLY;BYDAY=MO,WE,FR",
      "FREQ=WEEKLY;BYDAY=TH",
      "FREQ=WEEKLY;BYDAY=MO;COUNT=4",
      "FREQ=WEEKLY;INTERVAL=2;BYDAY=TU,TH,SU;COUNT=15",
      "FREQ=WEEKLY;INTERVAL=3;BYDAY=SU,SA,MO;WKST=SU;UNTIL=20250601T000000Z",
      "FREQ=WEEKLY;INTERVAL=2;BYDAY=SA,MO;WKST=SU",
      "FREQ=WEEKLY;INTERVAL=3;BYDAY=TU,SA,SU",
      "FREQ=HOURLY;INTERVAL=7;COUNT=500",
      "FREQ=HOURLY;BYHOUR=9,17;BYDAY=MO,WE",
      "FREQ=HOURLY;BYMONTHDAY=1,15;BYHOUR=10,20",
      "FREQ=HOURLY;BYMONTH=3,11;BYDAY=SU;UNTIL=20261231T000000Z",
      "FREQ=MINUTELY;INTERVAL=90;COUNT=200",
      "FREQ=MINUTELY;BYHOUR=10;BYMINUTE=0,30;BYDAY=TU;UNTIL=20270101T000000",
      "FREQ=SECONDLY;INTERVAL=3600;COUNT=50",
  };
  const std::vector<NamedWindow> windows = {
      {"before", utc(2023, 1, 1), utc(2023, 6, 1)},
      {"across the start", utc(2024, 1, 1), utc(2024, 4, 2)},
      {"spring, New York", utc(2024, 3, 9), utc(2024, 3, 12)},
      {"spring, Berlin", utc(2024, 3, 30), utc(2024, 4, 2)},
      {"autumn, Berlin", utc(2024, 10, 26), utc(2024, 10, 29)},
      {"autumn, New York", utc(2024, 11, 2), utc(2024, 11, 5)},
      {"a year", utc(2025, 1, 1), utc(2026, 1, 1)},
      {"after", utc(2031, 5, 1), utc(2031, 5, 20)},
  };
  int compared = 0, nonEmpty = 0;
  for (const CalTime& start : startsOf)
    for (const std::string& rule : rules) {
      bool withinDays = rule.find("HOURLY") != std::string::npos ||
                        rule.find("MINUTELY") != std::string::npos ||
                        rule.find("SECONDLY") != std::string::npos;
      // Repeats within a day are not for all-day events; in a zone the store repeats them in
      // the zone's wall-clock time, where libical steps in absolute time (see below).
      if (withinDays && start.kind != CalTime::utc && start.kind != CalTime::floating) continue;
      std::vector<CalTime> all = libicalStarts(start, rule, utc(2041, 1, 1), 200000);
      // The start is always the first occurrence, whether the rule names it or not.
      if (all.empty() || !(all[0] == start)) all.insert(all.begin(), start);
      ASSERT_GE(all.size(), 4u) << rule;
      ItemEvent master;
      master.uid = "m";
      master.summary = "Series";
      master.start = start;
      master.duration = start.kind == CalTime::date ? 86400 : 1800;
      master.rrules = {rule};
      master.exdates = {all[1]};
      ItemEvent moved = master;
      moved.rrules.clear();
      moved.exdates.clear();
      moved.recurrenceId = all[3];
      moved.start = all[3];
      moved.start.day = all[3].day == 1 ? 2 : 1;  // moved within its month
      Item item{{master, moved}, {}};
      for (const NamedWindow& w : windows) {
        std::multiset<std::pair<Instant, Instant>> expected, got;
        std::set<Instant> seen;
        for (size_t i = 0; i < all.size(); ++i) {
          if (i == 1 || i == 3) continue;
          Instant s = instantOf(all[i]);
          Instant e = start.kind == CalTime::date ? s + 86400 - 1 : s + 1800;
          if (s < w.to && e > w.from && seen.insert(s).second) expected.insert({s, e});
        }
        Instant ms = instantOf(moved.start);
        Instant me = start.kind == CalTime::date ? ms + 86400 - 1 : ms + 1800;
        if (ms < w.to && me > w.from) expected.insert({ms, me});
        std::vector<Occurrence> out;
        startExpansionBudget();
        expandItem(item, w.from, w.to, out);
        for (const Occurrence& o : out) got.insert({o.start, o.end});
        EXPECT_EQ(got, expected) << rule << " from " << static_cast<char>(start.kind) << start.tzid
                                 << " " << start.year << "-" << start.month << "-" << start.day
                                 << ", window " << w.name;
        ++compared;
        nonEmpty += !expected.empty();
      }
    }
  EXPECT_GT(nonEmpty, compared / 4);  // the table does look at occurrences
}

// What the index holds is decoded strictly: a damaged field is no event, never a crash or a
// time that does not exist.
// Zoned times (through libical's zones) and local times (through the C library's) are read by
// one rule: a time that a change skips with the offset before it, a repeated one as its first
// pass. Half-hour changes included.
TEST(Expand, ZonedAndLocalTimesReadDaylightSavingChangesAlike) {
  struct Case {
    const char* zone;
    int y, mo, d, h, mi;
    Instant expected;
  };
  const Case cases[] = {
      {"Europe/Berlin", 2025, 3, 30, 2, 30, utc(2025, 3, 30, 1) + 30 * 60},         // skipped
      {"Europe/Berlin", 2025, 10, 26, 2, 30, utc(2025, 10, 26, 0) + 30 * 60},       // repeated
      {"Europe/Berlin", 2025, 7, 1, 12, 0, utc(2025, 7, 1, 10)},                    // no change near
      {"America/New_York", 2025, 3, 9, 2, 30, utc(2025, 3, 9, 7) + 30 * 60},        // skipped
      {"America/New_York", 2025, 11, 2, 1, 30, utc(2025, 11, 2, 5) + 30 * 60},      // repeated
      {"Australia/Lord_Howe", 2025, 10, 5, 2, 15, utc(2025, 10, 4, 15) + 45 * 60},  // skipped
      {"Australia/Lord_Howe", 2025, 4, 6, 1, 45, utc(2025, 4, 5, 14) + 45 * 60},    // repeated
  };
  for (const Case& c : cases) {
    std::string name = std::string(c.zone) + " " + std::to_string(c.mo) + "-" + std::to_string(c.d);
    EXPECT_EQ(instantOf(timeAt(CalTime::zoned, c.y, c.mo, c.d, c.h, c.mi, c.zone)), c.expected) << name;
    zuvo::test::ScopedEnv zone{"TZ", c.zone};
    EXPECT_EQ(instantOf(timeAt(CalTime::floating, c.y, c.mo, c.d, c.h, c.mi)), c.expected) << name;
  }
}

TEST(Expand, TheIndexDecodesOnlyWhatItWrote) {
  Item item;
  ItemEvent e;
  e.uid = "u\t1";
  e.summary = "Title";
  e.start = timeAt(CalTime::zoned, 2025, 3, 14, 9, 30, "Europe/Berlin");
  e.duration = 3600;
  e.rrules = {"FREQ=DAILY;COUNT=3"};
  e.exdates = {timeAt(CalTime::utc, 2025, 3, 15, 8, 30)};
  e.rdates = {timeAt(CalTime::utc, 2025, 3, 20, 8, 0), timeAt(CalTime::utc, 2025, 3, 21, 8, 0)};
  e.periods = {{e.rdates[0], timeAt(CalTime::utc, 2025, 3, 20, 9, 15), std::nullopt},
               {e.rdates[1], std::nullopt, 900}};
  ItemEvent range = e;
  range.rrules.clear();
  range.recurrenceId = e.start;
  range.thisAndFuture = true;
  item.events = {e, range};
  item.zones = {"BEGIN:VTIMEZONE\r\nTZID:X\r\nEND:VTIMEZONE\r\n"};
  std::string good = encodeItem(item);
  auto back = decodeItem(good);
  ASSERT_TRUE(back);
  EXPECT_EQ(encodeItem(*back), good);
  EXPECT_EQ(back->zones, item.zones);
  ASSERT_EQ(back->events.size(), 2u);
  EXPECT_EQ(back->events[0].periods, e.periods);
  EXPECT_TRUE(back->events[1].thisAndFuture);

  const std::pair<std::string, std::string> damage[] = {
      {"\t=Title\t", "\t\t"},                               // an empty title field
      {"Z20250314093000", "Z00000014093000"},               // year 0
      {"Z20250314093000", "Z20250014093000"},               // month 0
      {"Z20250314093000", "Z20250231093000"},               // 31 February
      {"Z20250314093000", "Z20250314253000"},               // hour 25
      {"Z20250314093000Europe/Berlin", "Z20250314093000"},  // a zoned time without its zone
      {"\t3600\t", "\t36x0\t"},                             // a duration that is no number
      {"U20250315083000", "Q20250315083000"},               // an unknown kind of time
      {"\x1f=900", "\x1f=9x0"},                             // a period's length that is no number
      {"\x1f=900", "\x1f"},                                 // a period without its end
      {"\tR\n", "\tT\n"},                                   // a range that is neither
  };
  for (const auto& [from, to] : damage) {
    std::string bad = good;
    size_t at = bad.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    bad.replace(at, from.size(), to);
    EXPECT_FALSE(decodeItem(bad)) << to;
  }
}

// Rules with a part no date can have: libical would search for a first occurrence without
// end (found by fuzzing the index's entries). They are not expanded; the start is listed.
TEST(Expand, ARuleThatNamesNoDayListsItsStartOnly) {
  for (const char* rule :
       {"FREQ=MONTHLY;BYDAY=21FR;BYSETPOS=1", "FREQ=YEARLY;BYMONTH=2;BYDAY=-6MO", "FREQ=DAILY;BYHOUR=25",
        "FREQ=MONTHLY;BYMONTH=2;BYMONTHDAY=30,31", "FREQ=SECONDLY;BYMONTH=4;BYMONTHDAY=31"}) {
    auto item =
        decodeItem(std::string("b\t-\t=Event b\t-\tF20250106090000\t-\t-\t") + rule + "\t\t\t\t-\n");
    ASSERT_TRUE(item) << rule;
    std::vector<Occurrence> out;
    startExpansionBudget();
    spanOf(*item);
    expandItem(*item, utc(2024, 1, 1), utc(2030, 1, 1), out, 100);
    ASSERT_EQ(out.size(), 1u) << rule;
    EXPECT_EQ(out[0].start, utc(2025, 1, 6, 9)) << rule;
  }
}

// The query's time bound counts the walks of rules only: a query that spent its first
// seconds reading files (a cold index on a slow disk) still expands its series. Building the
// index's spans draws on a pool of its own, so that many series cost the query nothing.
TEST(Expand, TimeSpentOutsideTheWalksLeavesTheSeriesWhole) {
  auto item = decodeItem("w\t-\t=Weekly\t-\tU20250103090000\t-\t-\tFREQ=WEEKLY\t\t\t\t-\n");
  ASSERT_TRUE(item);
  startExpansionBudget();
  timespec nap{1, 700000000};  // past the query's 1.5 s
  nanosleep(&nap, nullptr);
  for (int i = 0; i < 100; ++i) spanOf(*item);
  std::vector<Occurrence> out;
  expandItem(*item, utc(2025, 3, 1), utc(2025, 4, 1), out, 100);
  EXPECT_EQ(out.size(), 4u);  // the Fridays of March 2025
}

// What libical is given leaves out the properties the store never reads; what it reads is
// the same as from the whole file: a description whose folded text looks like a component,
// an alarm's own SUMMARY, a property name folded across lines, lower-case names. The file's
// VTIMEZONE is kept exactly as written (folded lines and all).
TEST(Expand, ParsingReadsWhatTheWholeFileSays) {
  const std::string zone =
      "BEGIN:VTIMEZONE\r\nTZID:Customized Ti\r\n me "
      "Zone\r\nBEGIN:STANDARD\r\nDTSTART:16010101T030000\r\n"
      "TZOFFSETFROM:+0200\r\nTZOFFSETTO:+0100\r\nRRULE:FREQ=YEARLY;BYDAY=-1SU;BYMONTH=10\r\nEND:"
      "STANDARD\r\n"
      "BEGIN:DAYLIGHT\r\nDTSTART:16010101T020000\r\nTZOFFSETFROM:+0100\r\nTZOFFSETTO:+0200\r\n"
      "RRULE:FREQ=YEARLY;BYDAY=-1SU;BYMONTH=3\r\nEND:DAYLIGHT\r\nEND:VTIMEZONE\r\n";
  const std::string text =
      "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Server//EN\r\n" + zone +
      "BEGIN:VEVENT\r\nUID:a\r\nDESCRIPTION:Agenda\r\n BEGIN:VEVENT\r\n END:VEVENT\r\nSUMMARY:  Alpha  "
      "\r\n"
      "ATTENDEE;CN=Guest;ROLE=REQ-PARTICIPANT:mailto:guest@exam\r\n ple.com\r\n"
      "BEGIN:VALARM\r\nACTION:DISPLAY\r\nSUMMARY:Not the title\r\nTRIGGER:-PT5M\r\nEND:VALARM\r\n"
      "DTST\r\n ART;TZID=Customized Time Zone:20250314T120000\r\nRRULE:FREQ=WEEKLY;COUNT=5\r\n"
      "X-MICROSOFT-CDO-BUSYSTATUS:BUSY\r\nEND:VEVENT\r\n"
      "begin:vevent\r\nuid:b\r\nsummary:Bravo\r\nlocation:Room\\, "
      "5\r\ndtstart:20250314T130000Z\r\nend:vevent\r\n"
      "END:VCALENDAR\r\n";
  auto item = parseItem(text);
  ASSERT_TRUE(item);
  ASSERT_EQ(item->events.size(), 2u);
  const ItemEvent& a = item->events[0];
  EXPECT_EQ(a.uid, "a");
  EXPECT_EQ(a.summary, "  Alpha  ");
  EXPECT_EQ(a.start, timeAt(CalTime::zoned, 2025, 3, 14, 12, 0, "Customized Time Zone"));
  EXPECT_EQ(a.rrules, std::vector<std::string>{"FREQ=WEEKLY;COUNT=5"});
  EXPECT_EQ(item->events[1].summary, "Bravo");
  EXPECT_EQ(item->events[1].location, "Room, 5");
  EXPECT_EQ(item->events[1].component, 1u);
  ASSERT_EQ(item->zones, std::vector<std::string>{zone});
  ItemZoneScope zones(*item);
  EXPECT_EQ(instantOf(a.start), utc(2025, 3, 14, 11));  // the file's own zone, one hour east
}

// An EXDATE without a zone on a zoned series names the series' own wall-clock time (EDS writes
// it so when it does not know the series' zone), not the reader's local time.
TEST(Expand, AnExdateWithoutAZoneIsTheSeriesWallClockTime) {
  auto item = parseItem(
      "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nUID:s\r\nDTSTART;TZID=America/Los_Angeles:20250314T090000\r\n"
      "DURATION:PT1H\r\nRRULE:FREQ=WEEKLY;COUNT=2\r\nEXDATE:20250314T090000\r\nEND:VEVENT\r\n"
      "END:VCALENDAR\r\n");
  ASSERT_TRUE(item);
  startExpansionBudget();
  std::vector<Occurrence> out;
  expandItem(*item, utc(2025, 3, 1), utc(2025, 4, 1), out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].start, utc(2025, 3, 21, 16));  // 09:00 in Los Angeles, summer time
}

// libical is given only the calendars and events: the other components (zones, alarms,
// to-dos) are left out, but only where their END names them, so that a file nested oddly is
// read as libical reads the whole of it. The events found, and their places, are libical's.
TEST(Expand, ComponentsLeftOutOfTheParseChangeNoEvent) {
  const std::string head = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\n";
  auto event = [](const char* uid) {
    return std::string("BEGIN:VEVENT\r\nUID:") + uid + "\r\nDTSTART:20250314T120000Z\r\nEND:VEVENT\r\n";
  };
  const std::string zone =
      "BEGIN:VTIMEZONE\r\nTZID:Here\r\nBEGIN:STANDARD\r\nDTSTART:19700101T000000\r\n"
      "TZOFFSETFROM:+0100\r\nTZOFFSETTO:+0100\r\nEND:STANDARD\r\nEND:VTIMEZONE\r\n";
  struct Case {
    const char* what;
    std::string text;
    size_t zones;
  };
  const Case cases[] = {
      {"a to-do holding an event",
       head + "BEGIN:VTODO\r\nUID:t\r\n" + event("inner") + "END:VTODO\r\n" + event("a") +
           "END:VCALENDAR\r\n",
       0},
      {"an alarm and a zone",
       head + zone + "BEGIN:VEVENT\r\nUID:a\r\nDTSTART;TZID=Here:20250314T120000\r\n" +
           "BEGIN:VALARM\r\nTRIGGER:-PT5M\r\nEND:VALARM\r\nEND:VEVENT\r\n" + event("b") +
           "END:VCALENDAR\r\n",
       1},
      {"an alarm closed by the event's END",
       head +
           "BEGIN:VEVENT\r\nUID:a\r\nDTSTART:20250314T120000Z\r\nBEGIN:VALARM\r\nTRIGGER:-PT5M\r\n"
           "END:VEVENT\r\n" +
           event("b") + "END:VCALENDAR\r\n",
       0},
      {"a zone closed by another END",
       head + "BEGIN:VTIMEZONE\r\nTZID:Here\r\nEND:VTODO\r\n" + event("a") + "END:VCALENDAR\r\n", 1},
      {"a zone never closed",
       head + event("a") + "BEGIN:VTIMEZONE\r\nTZID:Here\r\n" + event("b") + "END:VCALENDAR\r\n", 0},
      {"joined exports with zones",
       head + zone + event("a") + "END:VCALENDAR\r\n" + head + zone + event("b") + "END:VCALENDAR\r\n",
       2},
  };
  for (const Case& c : cases) {
    // What libical reads from the whole file.
    icalcomponent* whole = icalparser_parse_string(c.text.c_str());
    std::vector<std::pair<std::string, size_t>> expected;
    size_t zones = 0;
    if (whole) {
      std::vector<icalcomponent*> events = veventsOf(whole);
      for (size_t i = 0; i < events.size(); ++i)
        if (const char* uid = icalcomponent_get_uid(events[i])) expected.emplace_back(uid, i);
      for (icalcomponent* cal : calendarsOf(whole))
        zones += static_cast<size_t>(icalcomponent_count_components(cal, ICAL_VTIMEZONE_COMPONENT));
      icalcomponent_free(whole);
    }
    icalerror_clear_errno();
    auto item = parseItem(c.text);
    std::vector<std::pair<std::string, size_t>> got;
    if (item)
      for (const ItemEvent& e : item->events) got.emplace_back(e.uid, e.component);
    EXPECT_EQ(got, expected) << c.what;
    EXPECT_EQ(item ? item->zones.size() : 0u, zones) << c.what;
    EXPECT_EQ(zones, c.zones) << c.what;
  }
}

// A zone a file defines with rules libical would walk for hours (one change a second) is not
// used, whatever its offsets: its name is read as the zone database's zone of that name, as a
// Windows name, or else as local time (UTC here). An event in it is listed at once.
TEST(Expand, AFileZoneWithRulesOfAnotherFormGivesWayToItsName) {
  const CalTime march14 = timeAt(CalTime::zoned, 2025, 3, 14, 12, 0);
  const struct {
    const char* tzid;
    Instant expected;
  } cases[] = {
      {"W. Europe Standard Time", utc(2025, 3, 14, 11)},
      {"America/New_York", utc(2025, 3, 14, 16)},
      {"Nowhere", utc(2025, 3, 14, 12)},
  };
  for (const auto& c : cases) {
    const std::string text =
        std::string("BEGIN:VCALENDAR\r\nBEGIN:VTIMEZONE\r\nTZID:") + c.tzid +
        "\r\nBEGIN:STANDARD\r\nDTSTART:16010101T000000\r\nTZOFFSETFROM:+0500\r\nTZOFFSETTO:+0500\r\n"
        "RRULE:FREQ=SECONDLY\r\nEND:STANDARD\r\nEND:VTIMEZONE\r\nBEGIN:VEVENT\r\nUID:a\r\n"
        "DTSTART;TZID=" +
        c.tzid + ":20250314T120000\r\nDURATION:PT1H\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
    auto item = parseItem(text);
    ASSERT_TRUE(item) << c.tzid;
    ASSERT_EQ(item->zones.size(), 1u);
    ItemZoneScope zones(*item);
    CalTime start = march14;
    start.tzid = c.tzid;
    EXPECT_EQ(instantOf(start), c.expected) << c.tzid;
    startExpansionBudget();
    std::vector<Occurrence> out;
    expandItem(*item, utc(2025, 3, 1), utc(2025, 4, 1), out, 100);
    ASSERT_EQ(out.size(), 1u) << c.tzid;
    EXPECT_EQ(out[0].start, c.expected) << c.tzid;
  }
}
