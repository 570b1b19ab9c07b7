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
