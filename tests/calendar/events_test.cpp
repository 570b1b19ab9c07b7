// calendar events, end to end on fixture stores.
#include <cstdio>

#include "calendar_fixture.h"

using namespace zuvo::test;
using nlohmann::json;

namespace {

// Keeps the order of the answer's events, which is the listing order that the tests compare.
std::vector<std::string> titles(const json& answer) {
  std::vector<std::string> out;
  for (auto& e : answer["events"]) out.push_back(e["title"]);
  return out;
}

// Goes through answer(), so the run must exit with status 0 and print exactly one JSON line.
json eventsIn(const CalendarHome& home, const std::string& from, const std::string& to) {
  return home.answer({"calendar", "events", from, to});
}

}  // namespace

// Compares the whole dump, so an empty window answers with the "events" key alone.
TEST(Events, AnEmptyWindowAnswersAnEmptyList) {
  CalendarHome home;
  home.calendar("work", "Work");
  EXPECT_EQ(eventsIn(home, "2025-03-14T00:00", "2025-03-15T00:00").dump(), R"({"events":[]})");
}

// The expected text shows the key order title, start, end, allDay, calendar, location and "/"
// escaped as "\/". UTC times move to Berlin's UTC+1 (11:30Z shows as 12:30). An event without
// DTEND ends at its start (17:00 to 17:00), and event "b", written without SUMMARY, gets "".
TEST(Events, WritesSixKeysWithEmptyTextsForWhatIsMissing) {
  CalendarHome home;
  home.calendar("work", "Work");
  home.item("work", "a.ics",
            ics(vevent("a", "Lunch / team", "DTSTART:20250314T113000Z\nDTEND:20250314T123000Z\n",
                       "LOCATION:Caf\xC3\xA9 \"Zur Post\"\n") +
                vevent("b", "", "DTSTART:20250314T140000Z\nDTEND:20250314T150000Z\n")));
  home.calendar("plain");  // no displayname: the folder name is the title
  home.item("plain", "c.ics", ics(vevent("c", "Call", "DTSTART:20250314T160000Z\n")));
  // Uses run() rather than answer() to compare the raw output, including its one trailing newline.
  auto out = home.run({"calendar", "events", "2025-03-14T00:00", "2025-03-15T00:00"});
  EXPECT_EQ(
      out.out,
      R"({"events":[{"title":"Lunch \/ team","start":"2025-03-14T12:30","end":"2025-03-14T13:30","allDay":false,"calendar":"Work","location":"Café \"Zur Post\""},)"
      R"({"title":"","start":"2025-03-14T15:00","end":"2025-03-14T16:00","allDay":false,"calendar":"Work","location":""},)"
      R"({"title":"Call","start":"2025-03-14T17:00","end":"2025-03-14T17:00","allDay":false,"calendar":"plain","location":""}]})"
      "\n");
}

TEST(Events, KeepsTheHundredEarliestOfAWideWindow) {
  CalendarHome home;
  home.calendar("work", "Work");
  // File names run against the times, so store order is not time order.
  for (int i = 0; i < 150; ++i) {
    char file[32], times[96], title[16];
    std::snprintf(file, sizeof file, "%03d.ics", 149 - i);
    // Event i starts on day 1 + i/24 at hour i%24 UTC: e000 is 1 March 00:00, e149 is 7 March
    // 05:00, and e149 is stored as 000.ics.
    std::snprintf(times, sizeof times, "DTSTART:202503%02dT%02d0000Z\n", 1 + i / 24, i % 24);
    std::snprintf(title, sizeof title, "e%03d", i);
    home.item("work", file, ics(vevent(file, title, times)));
  }
  auto list = titles(eventsIn(home, "2025-02-01T00:00", "2025-04-01T00:00"));
  // Of the 150 events in the window, only the first hundred by time are kept, e000 through e099,
  // in time order.
  ASSERT_EQ(list.size(), 100u);
  for (int i = 0; i < 100; ++i) {
    char title[16];
    std::snprintf(title, sizeof title, "e%03d", i);
    EXPECT_EQ(list[static_cast<size_t>(i)], title);
  }
}

// The items are written in an order unlike the expected one: store order goes by calendar folder
// name (alpha before beta) and then by file name (a.ics before b.ics).
TEST(Events, EqualStartsKeepStoreOrderAndSecondsStillOrder) {
  CalendarHome home;
  home.calendar("alpha", "Alpha");
  home.calendar("beta", "Beta");
  std::string at10 = "DTSTART:20250314T090000Z\n";
  home.item("beta", "a.ics", ics(vevent("b1", "beta-a", at10)));
  home.item("alpha", "b.ics", ics(vevent("a2", "alpha-b", at10)));
  home.item("alpha", "a.ics", ics(vevent("a1", "alpha-a", at10)));
  // The same minute, but 20 seconds earlier: listed first although stored last.
  home.item("beta", "z.ics", ics(vevent("b2", "beta-z", "DTSTART:20250314T085940Z\n")));
  EXPECT_EQ(titles(eventsIn(home, "2025-03-14T00:00", "2025-03-15T00:00")),
            (std::vector<std::string>{"beta-z", "alpha-a", "alpha-b", "beta-a"}));
}

// b's times carry no zone and are read as floating: 23:59:59 shows as 23:59 and 00:00:59 as 00:00,
// so truncation moves neither into another minute.
TEST(Events, DropsSecondsInsteadOfRounding) {
  CalendarHome home;
  home.calendar("work", "Work");
  home.item(
      "work", "a.ics",
      ics(vevent(
              "a", "a",
              "DTSTART;TZID=Europe/Berlin:20250314T093045\nDTEND;TZID=Europe/Berlin:20250314T101510\n") +
          vevent("b", "b", "DTSTART:20250314T235959\nDTEND:20250315T000059\n")));
  auto list = eventsIn(home, "2025-03-14T00:00", "2025-03-15T00:00")["events"];
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]["start"], "2025-03-14T09:30");
  EXPECT_EQ(list[0]["end"], "2025-03-14T10:15");
  EXPECT_EQ(list[1]["start"], "2025-03-14T23:59");
  EXPECT_EQ(list[1]["end"], "2025-03-15T00:00");
}

// On 14 March Berlin is UTC+1, and New York has been on daylight time (UTC-4) since 9 March. So
// 12:00Z shows as 13:00 and 09:00 New York (13:00Z) as 14:00, with PT1H giving an end of 15:00.
// The results are listed by instant, so the floating 10:00 comes first.
TEST(Events, ZonedUtcAndFloatingTimesLandInTheProcessZone) {
  CalendarHome home;
  home.calendar("work", "Work");
  home.item("work", "a.ics",
            ics(vevent("ny", "ny", "DTSTART;TZID=America/New_York:20250314T090000\nDURATION:PT1H\n") +
                vevent("utc", "utc", "DTSTART:20250314T120000Z\n") +
                vevent("float", "float", "DTSTART:20250314T100000\n")));
  auto list = eventsIn(home, "2025-03-13T00:00", "2025-03-16T00:00")["events"];
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0]["title"], "float");
  EXPECT_EQ(list[0]["start"], "2025-03-14T10:00");  // floating: wall time wherever read
  EXPECT_EQ(list[1]["start"], "2025-03-14T13:00");
  EXPECT_EQ(list[2]["start"], "2025-03-14T14:00");  // 09:00 New York daylight time
  EXPECT_EQ(list[2]["end"], "2025-03-14T15:00");
  // Los Angeles is on UTC-7 since 9 March: 12:00Z becomes 05:00 and 13:00Z becomes 06:00, while
  // the floating 10:00 stays 10:00 and now sorts last.
  home.tz = "America/Los_Angeles";
  list = eventsIn(home, "2025-03-13T00:00", "2025-03-16T00:00")["events"];
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0]["start"], "2025-03-14T05:00");  // utc
  EXPECT_EQ(list[1]["start"], "2025-03-14T06:00");  // ny
  EXPECT_EQ(list[2]["start"], "2025-03-14T10:00");  // floating
}

TEST(Events, AllDayEventsAreLocalDaysInZonesWestAndEastOfUtc) {
  // Zones on both sides of UTC show that DATE values are taken as local days: read as UTC days,
  // they would shift by hours in each zone.
  for (const char* zone : {"America/Los_Angeles", "Asia/Tokyo", "Europe/Berlin"}) {
    SCOPED_TRACE(zone);
    CalendarHome home("granted", zone);
    home.calendar("work", "Work");
    home.item("work", "a.ics",
              ics(vevent("a", "Trip", "DTSTART;VALUE=DATE:20250314\nDTEND;VALUE=DATE:20250316\n") +
                  vevent("b", "Day", "DTSTART;VALUE=DATE:20250320\n")));
    auto list = eventsIn(home, "2025-03-01T00:00", "2025-04-01T00:00")["events"];
    ASSERT_EQ(list.size(), 2u);
    // The exclusive DTEND 20250316 is shown as the last minute of the 15th, 23:59, and the event
    // without DTEND lasts its single day.
    EXPECT_EQ(list[0]["start"], "2025-03-14T00:00");
    EXPECT_EQ(list[0]["end"], "2025-03-15T23:59");
    EXPECT_EQ(list[0]["allDay"], true);
    EXPECT_EQ(list[1]["start"], "2025-03-20T00:00");
    EXPECT_EQ(list[1]["end"], "2025-03-20T23:59");
    // The local day's edges: the evening before and the morning after are outside.
    EXPECT_EQ(titles(eventsIn(home, "2025-03-13T18:00", "2025-03-14T00:00")).size(), 0u);
    EXPECT_EQ(titles(eventsIn(home, "2025-03-13T23:00", "2025-03-14T00:01")),
              std::vector<std::string>{"Trip"});
    EXPECT_EQ(titles(eventsIn(home, "2025-03-15T23:58", "2025-03-16T09:00")),
              std::vector<std::string>{"Trip"});
    EXPECT_EQ(titles(eventsIn(home, "2025-03-16T00:00", "2025-03-16T09:00")).size(), 0u);
  }
}

// COUNT=6 yields the Mondays 17, 24 and 31 March and 7, 14 and 21 April. 24 March is removed by
// EXDATE, and 7 April is replaced by the VEVENT sharing UID "s" whose RECURRENCE-ID names it. That
// leaves five occurrences, with 31 March still at 09:00 after the change to summer time.
TEST(Events, RecurrenceKeepsWallTimeAcrossDaylightSavingAndAppliesExceptions) {
  CalendarHome home;
  home.calendar("work", "Work");
  // Weekly on Mondays at 09:00 Berlin time, across the change to summer time on 30 March;
  // 24 March is an exception, 7 April moved to Tuesday 8 April 15:00.
  home.item(
      "work", "series.ics",
      ics(vevent(
              "s", "Weekly",
              "DTSTART;TZID=Europe/Berlin:20250317T090000\nDTEND;TZID=Europe/Berlin:20250317T093000\n",
              "RRULE:FREQ=WEEKLY;COUNT=6\nEXDATE;TZID=Europe/Berlin:20250324T090000\n") +
          vevent("s", "Weekly (moved)",
                 "RECURRENCE-ID;TZID=Europe/Berlin:20250407T090000\n"
                 "DTSTART;TZID=Europe/Berlin:20250408T150000\nDTEND;TZID=Europe/"
                 "Berlin:20250408T153000\n")));
  auto list = eventsIn(home, "2025-03-01T00:00", "2025-05-01T00:00")["events"];
  std::vector<std::string> starts;
  for (auto& e : list)
    starts.push_back(e["start"].get<std::string>() + " " + e["title"].get<std::string>());
  EXPECT_EQ(starts, (std::vector<std::string>{"2025-03-17T09:00 Weekly", "2025-03-31T09:00 Weekly",
                                              "2025-04-08T15:00 Weekly (moved)",
                                              "2025-04-14T09:00 Weekly", "2025-04-21T09:00 Weekly"}));
}

// Neither rule has COUNT or UNTIL, yet both must reach a window five years after DTSTART.
// BYMONTHDAY=-1 gives 28 February in 2025, and that all-day occurrence at 00:00 sorts before the
// Daily one at 08:00.
TEST(Events, UnboundedSeriesAreExpandedFarFromTheirStart) {
  CalendarHome home;
  home.calendar("work", "Work");
  home.item("work", "daily.ics",
            ics(vevent("d", "Daily", "DTSTART;TZID=Europe/Berlin:20200101T080000\nDURATION:PT15M\n",
                       "RRULE:FREQ=DAILY\n") +
                vevent("m", "Monthly", "DTSTART;VALUE=DATE:20200131\n",
                       "RRULE:FREQ=MONTHLY;BYMONTHDAY=-1\n")));
  auto list = eventsIn(home, "2025-02-27T00:00", "2025-03-02T00:00")["events"];
  std::vector<std::string> starts;
  for (auto& e : list)
    starts.push_back(e["start"].get<std::string>() + " " + e["title"].get<std::string>());
  EXPECT_EQ(starts, (std::vector<std::string>{"2025-02-27T08:00 Daily", "2025-02-28T00:00 Monthly",
                                              "2025-02-28T08:00 Daily", "2025-03-01T08:00 Daily"}));
}

// Each damaged item lacks something different: broken.ics has a bad DTSTART and no END lines,
// empty.ics is empty, and nostart.ics has no DTSTART. notes.txt is not an .ics name. Only the two
// good events are listed, the all-day one first.
TEST(Events, ReadOnlyCalendarsTakePartAndBrokenFilesAreSkipped) {
  CalendarHome home;
  home.calendar("holidays", "Holidays", /*readOnly=*/true);
  home.calendar("work", "Work");
  home.item("holidays", "h.ics", ics(vevent("h", "Pi day", "DTSTART;VALUE=DATE:20250314\n")));
  std::string broken = "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nDTSTART:garbage\r\n";
  home.item("work", "broken.ics", broken);
  home.item("work", "empty.ics", "");
  home.item("work", "nostart.ics", ics(vevent("n", "No start", "")));
  home.item("work", "ok.ics", ics(vevent("o", "Fine", "DTSTART:20250314T100000Z\n")));
  home.item("work", "notes.txt", "not an event file");
  EXPECT_EQ(titles(eventsIn(home, "2025-03-14T00:00", "2025-03-15T00:00")),
            (std::vector<std::string>{"Pi day", "Fine"}));
  // Reading leaves a file it cannot parse exactly as it was.
  EXPECT_EQ(readFile(home.folder("work") + "/broken.ics"), broken);
}

TEST(Events, DateMessagesNameTheFirstBadTextAsReceived) {
  CalendarHome home;
  home.calendar("work", "Work");
  struct Case {
    std::string from, to, message;
  } cases[] = {
      // The other cases run in the test's own process: operations_table_test.cpp.
      {"tomorrow", "later", "Not a date and time: tomorrow"},
      {"2025-03-14T09:3\xFF", "x", "Not a date and time: 2025-03-14T09:3\xEF\xBF\xBD"},
  };
  // error() expects exit status 1; the message names `from`, the first of the two texts. In the
  // second case, the invalid byte \xFF appears as U+FFFD.
  for (auto& c : cases) EXPECT_EQ(home.error({"calendar", "events", c.from, c.to}), c.message) << c.from;
}

TEST(Events, RepeatsSkipDatesAMonthLacksAndKeepWallTimeAfterAGap) {
  // Los Angeles skips 02:00 to 03:00 on 10 March 2024, the Sunday that the Gap series starts on.
  CalendarHome home("granted", "America/Los_Angeles");
  home.calendar("work", "Work");
  home.item(
      "work", "a.ics",
      ics(vevent("m", "Month end", "DTSTART;VALUE=DATE:20240131\n", "RRULE:FREQ=MONTHLY;COUNT=4\n") +
          vevent("y", "Leap day", "DTSTART;VALUE=DATE:20240229\n",
                 "RRULE:FREQ=YEARLY;UNTIL=20330101\n")));
  // 10 March 2024, 02:30 does not happen in Los Angeles; a week later it does.
  home.item("work", "b.ics",
            ics(vevent("w", "Gap", "DTSTART;TZID=America/Los_Angeles:20240310T023000\nDURATION:PT30M\n",
                       "RRULE:FREQ=WEEKLY;COUNT=3\n")));
  // Month end skips the months without a 31st but still makes four occurrences: January, March,
  // May and July. Leap day appears only in leap years up to UNTIL: 2024, 2028 and 2032. The
  // missing 02:30 on 10 March is shown as 03:30, and the following weeks return to 02:30.
  auto list = eventsIn(home, "2024-01-01T00:00", "2034-01-01T00:00")["events"];
  std::vector<std::string> starts;
  for (auto& e : list)
    starts.push_back(e["start"].get<std::string>() + " " + e["title"].get<std::string>());
  EXPECT_EQ(starts,
            (std::vector<std::string>{"2024-01-31T00:00 Month end", "2024-02-29T00:00 Leap day",
                                      "2024-03-10T03:30 Gap", "2024-03-17T02:30 Gap",
                                      "2024-03-24T02:30 Gap", "2024-03-31T00:00 Month end",
                                      "2024-05-31T00:00 Month end", "2024-07-31T00:00 Month end",
                                      "2028-02-29T00:00 Leap day", "2032-02-29T00:00 Leap day"}));
}
