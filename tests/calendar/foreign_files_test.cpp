// Files that other programs and people write into the calendar folders: joined exports, byte
// order marks, periods, ranges of overrides, times around changes of summer time.
#include "calendar_fixture.h"

using namespace zuvo::test;
using nlohmann::json;

namespace {

// "start end title" of each listed event.
std::vector<std::string> listed(const CalendarHome& home, const std::string& from,
                                const std::string& to) {
  Outcome out = home.run({"calendar", "events", from, to});
  EXPECT_EQ(out.status, 0) << out.out << out.err;
  EXPECT_EQ(out.err, "");
  std::vector<std::string> seen;
  json answer = json::parse(out.out);
  for (auto& e : answer["events"])
    seen.push_back(e["start"].get<std::string>() + " " + e["end"].get<std::string>() + " " +
                   e["title"].get<std::string>());
  return seen;
}

int removed(const CalendarHome& home, const std::string& title, const std::string& start,
            const std::string& end) {
  Outcome out = home.run({"calendar", "remove", description(title, start, end)});
  EXPECT_EQ(out.status, 0) << out.out << out.err;
  EXPECT_EQ(out.err, "");
  return json::parse(out.out)["removed"].get<int>();
}

}  // namespace

// `cat a.ics b.ics` gives one file of two VCALENDARs; Windows tools start files with a byte
// order mark; a stray END line is left by hand edits. All are read, nothing reaches stderr,
// and taking one event out keeps the rest of the file.
TEST(ForeignFiles, JoinedExportsMarksAndStrayLinesAreReadQuietly) {
  CalendarHome home("granted", "UTC");
  home.calendar("work", "Work");
  home.item("work", "joined.ics",
            ics(vevent("a", "A", "DTSTART:20250314T090000Z\nDURATION:PT1H\n")) +
                ics(vevent("b", "B", "DTSTART:20250314T100000Z\nDURATION:PT1H\n")));
  home.item("work", "mark.ics",
            "\xEF\xBB\xBF" + ics(vevent("c", "C", "DTSTART:20250314T110000Z\nDURATION:PT1H\n")));
  home.item("work", "stray.ics",
            ics(vevent("d", "D", "DTSTART:20250314T120000Z\nDURATION:PT1H\n")) + "END:VCALENDAR\r\n");
  EXPECT_EQ(listed(home, "2025-03-14T00:00", "2025-03-15T00:00"),
            (std::vector<std::string>{
                "2025-03-14T09:00 2025-03-14T10:00 A", "2025-03-14T10:00 2025-03-14T11:00 B",
                "2025-03-14T11:00 2025-03-14T12:00 C", "2025-03-14T12:00 2025-03-14T13:00 D"}));
  EXPECT_EQ(removed(home, "A", "2025-03-14T09:00", "2025-03-14T10:00"), 1);
  EXPECT_EQ(removed(home, "C", "2025-03-14T11:00", "2025-03-14T12:00"), 1);
  EXPECT_EQ(listed(home, "2025-03-14T00:00", "2025-03-15T00:00"),
            (std::vector<std::string>{"2025-03-14T10:00 2025-03-14T11:00 B",
                                      "2025-03-14T12:00 2025-03-14T13:00 D"}));
  EXPECT_EQ(home.files("work"), (std::vector<std::string>{"joined.ics", "stray.ics"}));
  std::string rest = readFile(home.folder("work") + "/joined.ics");
  EXPECT_EQ(rest.find("UID:a"), std::string::npos) << rest;
  EXPECT_NE(rest.find("UID:b"), std::string::npos) << rest;
}

// The night summer time ends, 02:30 comes twice and is written alike for both: either is
// removed by the text it is listed with. The night it begins, 02:30 does not come at all: an
// event added there starts at 03:30 and keeps the length it was given.
TEST(ForeignFiles, TimesAroundChangesOfSummerTimeAreRemovedByTheirTextAndKeepTheirLength) {
  CalendarHome home("granted", "Europe/Berlin");
  home.calendar("work", "Work");
  home.item("work", "first.ics",
            ics(vevent("f", "First pass", "DTSTART:20251026T003000Z\nDURATION:PT20M\n")));
  home.item("work", "second.ics",
            ics(vevent("s", "Second pass", "DTSTART:20251026T013000Z\nDURATION:PT20M\n")));
  EXPECT_EQ(listed(home, "2025-10-26T00:00", "2025-10-27T00:00"),
            (std::vector<std::string>{"2025-10-26T02:30 2025-10-26T02:50 First pass",
                                      "2025-10-26T02:30 2025-10-26T02:50 Second pass"}));
  EXPECT_EQ(removed(home, "Second pass", "2025-10-26T02:30", "2025-10-26T02:50"), 1);
  EXPECT_EQ(removed(home, "First pass", "2025-10-26T02:30", "2025-10-26T02:50"), 1);
  EXPECT_TRUE(home.files("work").empty());

  home.answer({"calendar", "add", description("Gap", "2025-03-30T02:30", "2025-03-30T03:30")});
  home.answer({"calendar", "add", description("In the gap", "2025-03-30T02:10", "2025-03-30T02:40")});
  EXPECT_EQ(listed(home, "2025-03-30T00:00", "2025-03-31T00:00"),
            (std::vector<std::string>{"2025-03-30T03:10 2025-03-30T03:40 In the gap",
                                      "2025-03-30T03:30 2025-03-30T04:30 Gap"}));
  EXPECT_EQ(removed(home, "Gap", "2025-03-30T02:30", "2025-03-30T03:30"), 1);
  EXPECT_EQ(removed(home, "In the gap", "2025-03-30T02:10", "2025-03-30T02:40"), 1);
  EXPECT_TRUE(home.files("work").empty());
}

// An RDATE that is a PERIOD lasts as long as its period says, not as its series.
TEST(ForeignFiles, AnRdatePeriodKeepsItsOwnLength) {
  CalendarHome home("granted", "UTC");
  home.calendar("work", "Work");
  home.item(
      "work", "p.ics",
      ics(vevent("p", "Clinic", "DTSTART:20250314T090000Z\nDURATION:PT1H\n",
                 "RDATE;VALUE=PERIOD:20250315T100000Z/20250315T123000Z,20250316T080000Z/PT15M\n")));
  const std::vector<std::string> all{"2025-03-14T09:00 2025-03-14T10:00 Clinic",
                                     "2025-03-15T10:00 2025-03-15T12:30 Clinic",
                                     "2025-03-16T08:00 2025-03-16T08:15 Clinic"};
  EXPECT_EQ(listed(home, "2025-03-14T00:00", "2025-03-17T00:00"), all);
  EXPECT_EQ(listed(home, "2025-03-14T00:00", "2025-03-17T00:00"), all);  // from the index
  // Within the period's own length only.
  EXPECT_EQ(listed(home, "2025-03-15T12:00", "2025-03-15T13:00"), std::vector<std::string>{all[1]});
  EXPECT_EQ(listed(home, "2025-03-16T08:30", "2025-03-16T09:00"), std::vector<std::string>{});
  EXPECT_EQ(removed(home, "Clinic", "2025-03-15T10:00", "2025-03-15T12:30"), 1);
  EXPECT_EQ(listed(home, "2025-03-14T00:00", "2025-03-17T00:00"),
            (std::vector<std::string>{all[0], all[2]}));
}

// An override with RANGE=THISANDFUTURE changes its occurrence and every later one: title,
// location, length and the shift of its start. A later override of one occurrence still
// wins there. Each is removed by what it is listed as, and the others stay.
TEST(ForeignFiles, AnOverrideOfThisAndFutureOccurrencesChangesTheRestOfTheSeries) {
  CalendarHome home("granted", "UTC");
  home.calendar("work", "Work");
  home.item("work", "s.ics",
            ics(vevent("s", "Standup", "DTSTART:20250303T090000Z\nDTEND:20250303T093000Z\n",
                       "RRULE:FREQ=WEEKLY;COUNT=5\n") +
                vevent("s", "Standup, new room",
                       "RECURRENCE-ID;RANGE=THISANDFUTURE:20250317T090000Z\n"
                       "DTSTART:20250317T100000Z\nDTEND:20250317T110000Z\n",
                       "LOCATION:Room 2\n") +
                vevent("s", "Standup moved",
                       "RECURRENCE-ID:20250324T090000Z\nDTSTART:20250324T140000Z\nDURATION:PT30M\n")));
  const std::vector<std::string> all{"2025-03-03T09:00 2025-03-03T09:30 Standup",
                                     "2025-03-10T09:00 2025-03-10T09:30 Standup",
                                     "2025-03-17T10:00 2025-03-17T11:00 Standup, new room",
                                     "2025-03-24T14:00 2025-03-24T14:30 Standup moved",
                                     "2025-03-31T10:00 2025-03-31T11:00 Standup, new room"};
  EXPECT_EQ(listed(home, "2025-03-01T00:00", "2025-04-30T00:00"), all);
  EXPECT_EQ(listed(home, "2025-03-01T00:00", "2025-04-30T00:00"), all);  // from the index
  EXPECT_EQ(listed(home, "2025-03-31T10:30", "2025-03-31T12:00"), std::vector<std::string>{all[4]});
  EXPECT_EQ(listed(home, "2025-03-31T08:00", "2025-03-31T09:45"), std::vector<std::string>{});
  auto list = home.answer({"calendar", "events", "2025-03-31T00:00", "2025-04-01T00:00"})["events"];
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]["location"], "Room 2");

  EXPECT_EQ(removed(home, "Standup, new room", "2025-03-31T10:00", "2025-03-31T11:00"), 1);
  EXPECT_EQ(removed(home, "Standup, new room", "2025-03-17T10:00", "2025-03-17T11:00"), 1);
  EXPECT_EQ(listed(home, "2025-03-01T00:00", "2025-04-30T00:00"),
            (std::vector<std::string>{all[0], all[1], all[3]}));
  // The range still holds for what the series gains later.
  std::string text = readFile(home.folder("work") + "/s.ics");
  size_t count = text.find("COUNT=5");
  ASSERT_NE(count, std::string::npos);
  writeFile(home.folder("work") + "/s.ics", text.replace(count, 7, "COUNT=6"));
  EXPECT_EQ(listed(home, "2025-04-01T00:00", "2025-04-30T00:00"),
            (std::vector<std::string>{"2025-04-07T10:00 2025-04-07T11:00 Standup, new room"}));
}
