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
