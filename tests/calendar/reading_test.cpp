// calendar events on files that other programs wrote: zone names, rules and windows that
// must neither open what they name, nor hang, nor exhaust memory, nor give wrong times.
#include <sys/stat.h>

#include <cstdio>
#include <ctime>

#include "calendar_fixture.h"

using namespace zuvo::test;
using nlohmann::json;

namespace {

std::vector<std::string> starts(const json& answer) {
  std::vector<std::string> out;
  for (auto& e : answer["events"]) out.push_back(e["start"]);
  return out;
}

std::string utcText(time_t t) {
  tm u{};
  gmtime_r(&t, &u);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M", &u);
  return buf;
}

}  // namespace

// A zone name is looked up in the zone database only when it is one of its names: a name
// that climbs out of it would open a FIFO (and block) or a device.
TEST(Reading, AZoneNameNeverOpensAPath) {
  CalendarHome home("granted", "UTC");
  home.calendar("work", "Work");
  std::string fifo = home.path() + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string names[] = {"../../../../../../../../.." + fifo, fifo,
                               "Europe/../../../../../../../../../dev/zero",
                               "Europe/Berlin/../../../../../../../../dev/zero"};
  for (size_t i = 0; i < std::size(names); ++i)
    home.item("work", "z" + std::to_string(i) + ".ics",
              ics(vevent("z" + std::to_string(i), "Zone " + std::to_string(i),
                         "DTSTART;TZID=" + names[i] + ":20250314T090000\nDURATION:PT1H\n")));
  auto out = home.run({"calendar", "events", "2025-03-14T00:00", "2025-03-15T00:00"});
  ASSERT_EQ(out.status, 0) << out.out << out.err;
  auto answer = json::parse(out.out);
  // Names the database does not hold: floating time.
  EXPECT_EQ(starts(answer), std::vector<std::string>(std::size(names), "2025-03-14T09:00")) << out.out;
}

// libical works out zone changes only so far ahead; later times must still follow the
// zone's rules, and a long series must not lose its later occurrences to a step bound.
TEST(Reading, FarFutureTimesAndLongSeriesStayRight) {
  CalendarHome home("granted", "UTC");
  home.calendar("work", "Work");
  home.item("work", "summer.ics",
            ics(vevent("s", "Summer", "DTSTART;TZID=Europe/Berlin:25900714T120000\n")));
  home.item("work", "winter.ics",
            ics(vevent("w", "Winter", "DTSTART;TZID=Europe/Berlin:25900114T120000\n")));
  home.item("work", "ny.ics", ics(vevent("n", "NY", "DTSTART;TZID=America/New_York:29990704T120000\n")));
  EXPECT_EQ(starts(home.answer({"calendar", "events", "2590-01-01T00:00", "2590-12-31T00:00"})),
            (std::vector<std::string>{"2590-01-14T11:00", "2590-07-14T10:00"}));
  EXPECT_EQ(starts(home.answer({"calendar", "events", "2999-07-04T00:00", "2999-07-05T00:00"})),
            (std::vector<std::string>{"2999-07-04T16:00"}));

  CalendarHome hourly("granted", "UTC");
  hourly.calendar("work", "Work");
  hourly.item("work", "h.ics",
              ics(vevent("h", "Hourly", "DTSTART:20130101T000000Z\nDURATION:PT30M\n",
                         "RRULE:FREQ=HOURLY;COUNT=300000\n")));
  time_t last = 1356998400 + 299999LL * 3600;  // 2013-01-01T00:00Z + 299999 hours
  EXPECT_EQ(
      starts(hourly.answer({"calendar", "events", utcText(last - 3 * 3600), utcText(last + 3 * 3600)})),
      (std::vector<std::string>{utcText(last - 3 * 3600), utcText(last - 2 * 3600), utcText(last - 3600),
                                utcText(last)}));
}

// Rules that no occurrence satisfies, or that repeat every second, are expanded within a
// bound of time; the other events are listed all the same.
TEST(Reading, RunawayRulesAreBoundedAndTheRestIsListed) {
  CalendarHome home("granted", "UTC");
  home.calendar("work", "Work");
  const char* rules[] = {
      "FREQ=SECONDLY;BYMONTH=2;BYMONTHDAY=30;COUNT=5",
      "FREQ=SECONDLY;BYMONTH=2;BYMONTHDAY=30",
      "FREQ=MINUTELY;BYMONTH=2;BYMONTHDAY=30",
      "FREQ=HOURLY;BYMONTH=2;BYMONTHDAY=30",
      "FREQ=DAILY;BYMONTH=2;BYMONTHDAY=30",
  };
  for (size_t i = 0; i < std::size(rules); ++i)
    home.item("work", "r" + std::to_string(i) + ".ics",
              ics(vevent("r" + std::to_string(i), "Rule " + std::to_string(i),
                         "DTSTART:20250101T090000Z\n", std::string("RRULE:") + rules[i] + "\n")));
  home.item("work", "plain.ics", ics(vevent("p", "Plain", "DTSTART:20250601T090000Z\n")));
  // Every second of 29 February, starting on the one of 2024: the next are in 2028.
  home.item("work", "leap.ics",
            ics(vevent("l", "Leap", "DTSTART:20240229T235959Z\n",
                       "RRULE:FREQ=SECONDLY;BYMONTH=2;BYMONTHDAY=29;COUNT=3\n")));
  auto list = home.answer({"calendar", "events", "2025-05-01T00:00", "2027-12-31T00:00"})["events"];
  ASSERT_EQ(list.size(), 1u) << list.dump();
  EXPECT_EQ(list[0]["title"], "Plain");
  EXPECT_EQ(starts(home.answer({"calendar", "events", "2028-02-28T00:00", "2028-03-02T00:00"})),
            (std::vector<std::string>{"2028-02-29T00:00", "2028-02-29T00:00"}));
}

// A window over all the years a date text can name, with many series and many exceptions:
// the answer is the hundred earliest, in bounded time and memory.
TEST(Reading, TheWidestWindowKeepsTheHundredEarliest) {
  CalendarHome home("granted", "UTC");
  home.calendar("work", "Work");
  for (int i = 0; i < 40; ++i) {
    char times[64];
    std::snprintf(times, sizeof times, "DTSTART:2025%02d%02dT%02d0000Z\n", 1 + i % 12, 1 + i, i % 24);
    home.item(
        "work", "s" + std::to_string(i) + ".ics",
        ics(vevent("s" + std::to_string(i), "S" + std::to_string(i), times, "RRULE:FREQ=DAILY\n")));
  }
  auto list = home.answer({"calendar", "events", "0001-01-01T00:00", "9999-12-31T23:59"})["events"];
  ASSERT_EQ(list.size(), 100u);
  EXPECT_EQ(list[0]["start"], "2025-01-01T00:00");
  for (size_t i = 1; i < list.size(); ++i) EXPECT_LE(list[i - 1]["start"], list[i]["start"]);

  // Ten thousand exceptions: the first occurrence left is the one after them.
  CalendarHome many("granted", "UTC");
  many.calendar("work", "Work");
  std::string exdates;
  time_t day = 946717200;  // 2000-01-01T09:00Z
  for (int i = 0; i < 10000; ++i) {
    tm u{};
    time_t t = day + i * 86400LL;
    gmtime_r(&t, &u);
    char line[40];
    std::strftime(line, sizeof line, "EXDATE:%Y%m%dT%H%M%SZ\n", &u);
    exdates += line;
  }
  many.item("work", "x.ics",
            ics(vevent("x", "X", "DTSTART:20000101T090000Z\n", "RRULE:FREQ=DAILY\n" + exdates)));
  auto kept = many.answer({"calendar", "events", "2000-01-01T00:00", "2075-01-01T00:00"})["events"];
  ASSERT_EQ(kept.size(), 100u);
  EXPECT_EQ(kept[0]["start"], utcText(day + 10000LL * 86400));
}

namespace {

// A calendar as Outlook and Exchange write it: CRLF lines, folded long lines, a Windows zone
// name in quotes, and the VTIMEZONE that defines it with yearly STANDARD/DAYLIGHT rules.
std::string outlookCalendar(const std::string& zones, const std::string& events) {
  std::string text =
      "BEGIN:VCALENDAR\n"
      "PRODID:-//Microsoft Corporation//Outlook 16.0 MIMEDIR//EN\n"
      "VERSION:2.0\n"
      "METHOD:PUBLISH\n"
      "X-MS-OLK-FORCEINSPECTOROPEN:TRUE\n" +
      zones + events + "END:VCALENDAR\n";
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

std::string outlookZone(const std::string& tzid, const std::string& standard,
                        const std::string& daylight) {
  std::string z = "BEGIN:VTIMEZONE\nTZID:" + tzid + "\nBEGIN:STANDARD\nDTSTART:16011028T030000\n" +
                  (daylight.empty() ? "" : "RRULE:FREQ=YEARLY;BYDAY=-1SU;BYMONTH=10\n") +
                  "TZOFFSETFROM:" + (daylight.empty() ? standard : daylight) +
                  "\nTZOFFSETTO:" + standard + "\nEND:STANDARD\n";
  if (!daylight.empty())
    z += "BEGIN:DAYLIGHT\nDTSTART:16010325T020000\nRRULE:FREQ=YEARLY;BYDAY=-1SU;BYMONTH="
         "3\nTZOFFSETFROM:" +
         standard + "\nTZOFFSETTO:" + daylight + "\nEND:DAYLIGHT\n";
  return z + "END:VTIMEZONE\n";
}

std::string outlookEvent(const std::string& uid, const std::string& summary, const std::string& tzid,
                         const std::string& more = "") {
  return "BEGIN:VEVENT\nCLASS:PUBLIC\nCREATED:20250301T120000Z\nDESCRIPTION:\\n\n"
         "DTEND;TZID=\"" +
         tzid +
         "\":20250314T103000\nDTSTAMP:20250301T120000Z\n"
         "DTSTART;TZID=\"" +
         tzid + "\":20250314T093000\nLAST-MODIFIED:20250301T120000Z\nPRIORITY:5\n" + more +
         "SEQUENCE:0\nSUMMARY;LANGUAGE=de-de:" + summary + "\nTRANSP:OPAQUE\nUID:" + uid +
         "\nX-MICROSOFT-CDO-BUSYSTATUS:BUSY\nEND:VEVENT\n";
}

}  // namespace

// Zone names of other programs: the file's own VTIMEZONE first, for single events and for
// repeats across a change of summer time; a Windows name without one through its zone
// database equivalent; a database name always as the database has it; only a name that none
// of these explains is floating time.
TEST(Reading, ZonesAreReadAsTheFileDefinesThem) {
  CalendarHome home("granted", "UTC");
  home.calendar("work", "Work");
  home.item(
      "work", "outlook.ics",
      outlookCalendar(outlookZone("W. Europe Standard Time", "+0100", "+0200"),
                      outlookEvent("040000008200E00074C5B7101A82E008000000001",
                                   "Weekly with a long title that "
                                   "Outlook folds\n  over two lines",
                                   "W. Europe Standard Time", "RRULE:FREQ=WEEKLY;COUNT=4;BYDAY=FR\n")));
  // A made-up name whose VTIMEZONE has no summer time at all.
  home.item("work", "custom.ics",
            outlookCalendar(outlookZone("Customized Time Zone", "+0530", ""),
                            outlookEvent("040000008200E00074C5B7101A82E008000000002", "Custom",
                                         "Customized Time Zone")));
  // The database's zone wins over a VTIMEZONE under its name.
  home.item("work", "own.ics",
            outlookCalendar(
                outlookZone("Europe/Berlin", "+0300", ""),
                outlookEvent("040000008200E00074C5B7101A82E008000000003", "Own", "Europe/Berlin")));
  home.item("work", "tokyo.ics",
            outlookCalendar("", outlookEvent("040000008200E00074C5B7101A82E008000000004", "Tokyo",
                                             "Tokyo Standard Time")));
  home.item("work", "mars.ics",
            outlookCalendar("", outlookEvent("040000008200E00074C5B7101A82E008000000005", "Mars",
                                             "Mars Standard Time")));
  auto list = home.answer({"calendar", "events", "2025-03-13T00:00", "2025-04-30T00:00"})["events"];
  std::vector<std::string> seen;
  for (auto& e : list)
    seen.push_back(e["start"].get<std::string>() + " " + e["end"].get<std::string>() + " " +
                   e["title"].get<std::string>());
  std::string weekly = "Weekly with a long title that Outlook folds over two lines";
  EXPECT_EQ(seen,
            (std::vector<std::string>{
                "2025-03-14T00:30 2025-03-14T01:30 Tokyo", "2025-03-14T04:00 2025-03-14T05:00 Custom",
                "2025-03-14T08:30 2025-03-14T09:30 " + weekly, "2025-03-14T08:30 2025-03-14T09:30 Own",
                "2025-03-14T09:30 2025-03-14T10:30 Mars", "2025-03-21T08:30 2025-03-21T09:30 " + weekly,
                "2025-03-28T08:30 2025-03-28T09:30 " + weekly,
                "2025-04-04T07:30 2025-04-04T08:30 " + weekly,  // summer time from 30 March
            }));
  // The same answer again, now from the index.
  EXPECT_EQ(home.answer({"calendar", "events", "2025-03-13T00:00", "2025-04-30T00:00"})["events"], list);
}

// khal writes a VTIMEZONE with only the changes around an event's start, which taken as the
// whole truth would leave a weekly series from January 2020 in summer time for good: its
// database name is read as the database's zone, winter and summer alike.
TEST(Reading, AZoneThatKhalWroteForTheStartOnlyStillChangesEveryYear) {
  CalendarHome home("granted", "UTC");
  home.calendar("home", "Home");
  home.item(
      "home", "TNBSWU2WP6UEINCTUK4UTY91RH4EGKYSUZSC.ics",
      "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//PIMUTILS.ORG//NONSGML khal / icalendar //EN\r\n"
      "BEGIN:VTIMEZONE\r\nTZID:Europe/Berlin\r\nBEGIN:STANDARD\r\n"
      "DTSTART;VALUE=DATE-TIME:20191027T020000\r\nTZNAME:CET\r\nTZOFFSETFROM:+0200\r\n"
      "TZOFFSETTO:+0100\r\nEND:STANDARD\r\nBEGIN:DAYLIGHT\r\nDTSTART;VALUE=DATE-TIME:20200329T030000\r\n"
      "TZNAME:CEST\r\nTZOFFSETFROM:+0100\r\nTZOFFSETTO:+0200\r\nEND:DAYLIGHT\r\nEND:VTIMEZONE\r\n"
      "BEGIN:VEVENT\r\nSUMMARY:Weekly 2020\r\n"
      "DTSTART;TZID=Europe/Berlin;VALUE=DATE-TIME:20200106T090000\r\n"
      "DTEND;TZID=Europe/Berlin;VALUE=DATE-TIME:20200106T100000\r\n"
      "DTSTAMP;VALUE=DATE-TIME:20261217T111410Z\r\nUID:TNBSWU2WP6UEINCTUK4UTY91RH4EGKYSUZSC\r\n"
      "RRULE:FREQ=WEEKLY\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
  const std::pair<const char*, const char*> weeks[] = {
      {"2025-01-06T00:00", "2025-01-06T08:00"},  // winter: 09:00 at +01:00
      {"2025-07-07T00:00", "2025-07-07T07:00"},  // summer: 09:00 at +02:00
  };
  for (const auto& [day, start] : weeks) {
    std::string end = std::string(day).substr(0, 10) + "T23:59";
    auto list = home.answer({"calendar", "events", day, end})["events"];
    ASSERT_EQ(list.size(), 1u) << day;
    EXPECT_EQ(list[0]["start"], start) << day;
  }
}
