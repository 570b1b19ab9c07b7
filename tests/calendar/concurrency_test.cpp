// Many zuvo-system processes on one store at once, and processes killed in mid-write.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "calendar_fixture.h"

using namespace zuvo::test;

namespace {

std::string weekly(int count, const std::string& extra = "") {
  return ics(vevent("series", "Weekly",
                    "DTSTART;TZID=Europe/Berlin:20250303T090000\nDTEND;TZID=Europe/Berlin:20250303T100000\n",
                    "RRULE:FREQ=WEEKLY;COUNT=" + std::to_string(count) + "\n" + extra));
}

std::string day(int week) {
  char text[32];
  std::snprintf(text, sizeof text, "2025-%02d-%02dT09:00", week < 5 ? 3 : 4, week < 5 ? 3 + 7 * week : 7 * week - 28);
  return text;
}

size_t count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

}  // namespace

TEST(Concurrency, TwentyAddsAtOnceLeaveTwentyEvents) {
  CalendarHome home;
  home.calendar("work", "Work");
  std::vector<pid_t> pids;
  for (int i = 0; i < 20; ++i)
    pids.push_back(home.start({"calendar", "add", description("e" + std::to_string(i), "2025-03-14T09:00", "2025-03-14T10:00")}));
  for (pid_t pid : pids) EXPECT_EQ(CalendarHome::finish(pid), 0);
  EXPECT_EQ(home.files("work").size(), 20u);
  EXPECT_EQ(home.answer({"calendar", "events", "2025-03-14T00:00", "2025-03-15T00:00"})["events"].size(), 20u);
}

TEST(Concurrency, RemovalsFromOneSeriesRacingAddsLoseNothing) {
  CalendarHome home;
  home.calendar("work", "Work");
  home.item("work", "series.ics", weekly(8));
  // Weeks 1, 3, 5 and 7 go, each by its own process, while ten other processes add.
  std::vector<pid_t> pids;
  for (int i = 0; i < 10; ++i) {
    if (i % 2 == 1 && i < 8) {
      std::string start = day(i);
      pids.push_back(home.start({"calendar", "remove", description("Weekly", start, start.substr(0, 11) + "10:00")}));
    }
    pids.push_back(home.start({"calendar", "add", description("new", "2025-03-04T09:00", "2025-03-04T10:00")}));
  }
  for (pid_t pid : pids) EXPECT_EQ(CalendarHome::finish(pid), 0);
  std::vector<std::string> weeklyStarts;
  int added = 0;
  auto list = home.answer({"calendar", "events", "2025-03-01T00:00", "2025-05-01T00:00"})["events"];
  for (auto& e : list) {
    if (e["title"] == "Weekly") weeklyStarts.push_back(e["start"]);
    if (e["title"] == "new") ++added;
  }
  EXPECT_EQ(weeklyStarts, (std::vector<std::string>{day(0), day(2), day(4), day(6)}));
  EXPECT_EQ(added, 10);
}

TEST(Concurrency, AKilledWriterLeavesTheOldFileOrTheNewOne) {
  CalendarHome home;
  home.calendar("work", "Work");
  // A long description makes each write take a while, so kills land during writes.
  std::string filler = "DESCRIPTION:";
  for (int i = 0; i < 20000; ++i) filler += "lorem ipsum ";
  filler += "\n";
  std::string path = home.folder("work") + "/series.ics";
  home.item("work", "series.ics", weekly(60, filler));
  auto removal = [&](int week) {
    std::tm t{};
    t.tm_year = 125, t.tm_mon = 2, t.tm_mday = 3 + 7 * week, t.tm_hour = 12;
    timegm(&t);
    char start[48];
    std::snprintf(start, sizeof start, "%04d-%02d-%02dT09:00", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday);
    return home.start({"calendar", "remove", description("Weekly", start, std::string(start, 11) + "10:00")});
  };
  // One uninterrupted removal tells how long one takes; the kills are spread over twice that.
  auto began = std::chrono::steady_clock::now();
  ASSERT_EQ(CalendarHome::finish(removal(0)), 0);
  auto took = std::chrono::steady_clock::now() - began;
  size_t exdates = 1, completed = 0, rounds = 40;
  for (size_t week = 1; week <= rounds; ++week) {
    std::string before = readFile(path);
    pid_t pid = removal(static_cast<int>(week));
    std::this_thread::sleep_for(took * 2 * week / rounds);
    kill(pid, SIGKILL);
    CalendarHome::finish(pid);
    std::string after = readFile(path);
    if (after == before) continue;
    // A complete new file: one more exception and the whole calendar to its end.
    EXPECT_EQ(count(after, "EXDATE"), exdates + 1) << "round " << week;
    EXPECT_EQ(after.substr(after.size() - 15), "END:VCALENDAR\r\n") << "round " << week;
    EXPECT_EQ(after.size(), before.size() + std::string("EXDATE;TZID=Europe/Berlin:20250303T090000\r\n").size());
    exdates = count(after, "EXDATE");
    ++completed;
  }
  // Kills before, during and after the write: both outcomes must have happened.
  EXPECT_GT(completed, 0u);
  EXPECT_LT(completed, rounds);
  EXPECT_EQ(home.files("work"), std::vector<std::string>{"series.ics"});
  // Whatever was killed, the series still reads.
  EXPECT_GE(home.answer({"calendar", "events", "2025-03-01T00:00", "2026-06-01T00:00"})["events"].size(), 20u);
}
