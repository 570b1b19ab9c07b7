// Many zuvo-system processes on one store at once, and processes killed in mid-write.
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "calendar_fixture.h"

using namespace zuvo::test;
using namespace std::chrono_literals;

namespace {

std::string weekly(int count, const std::string& extra = "") {
  return ics(
      vevent("series", "Weekly",
             "DTSTART;TZID=Europe/Berlin:20250303T090000\nDTEND;TZID=Europe/Berlin:20250303T100000\n",
             "RRULE:FREQ=WEEKLY;COUNT=" + std::to_string(count) + "\n" + extra));
}

std::string day(int week) {
  char text[32];
  std::snprintf(text, sizeof text, "2025-%02d-%02dT09:00", week < 5 ? 3 : 4,
                week < 5 ? 3 + 7 * week : 7 * week - 28);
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
  std::vector<Process> runs;
  for (int i = 0; i < 20; ++i)
    runs.push_back(
        home.start({"calendar", "add",
                    description("e" + std::to_string(i), "2025-03-14T09:00", "2025-03-14T10:00")}));
  for (auto& run : runs) EXPECT_EQ(run.wait(30s), 0);
  EXPECT_EQ(home.files("work").size(), 20u);
  EXPECT_EQ(home.answer({"calendar", "events", "2025-03-14T00:00", "2025-03-15T00:00"})["events"].size(),
            20u);
}

TEST(Concurrency, RemovalsFromOneSeriesRacingAddsLoseNothing) {
  CalendarHome home;
  home.calendar("work", "Work");
  home.item("work", "series.ics", weekly(8));
  // Weeks 1, 3, 5 and 7 go, each by its own process, while ten other processes add.
  std::vector<Process> runs;
  for (int i = 0; i < 10; ++i) {
    if (i % 2 == 1 && i < 8) {
      std::string start = day(i);
      runs.push_back(home.start(
          {"calendar", "remove", description("Weekly", start, start.substr(0, 11) + "10:00")}));
    }
    runs.push_back(
        home.start({"calendar", "add", description("new", "2025-03-04T09:00", "2025-03-04T10:00")}));
  }
  for (auto& run : runs) EXPECT_EQ(run.wait(30s), 0);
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

// The steps of a writer that its folder shows: the hidden new file created, written, closed,
// and renamed over the old one. Each round kills the writer right after one of these steps,
// or at once, so the kills land at every stage of the write however loaded the machine is.
class FolderSteps {
 public:
  explicit FolderSteps(const std::string& folder) {
    fd_ = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    inotify_add_watch(fd_, folder.c_str(), IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_TO);
  }
  ~FolderSteps() { close(fd_); }
  // Waits for the next step; false when `writer` ended without taking one.
  bool next(const Process& writer) {
    for (;;) {
      if (pending_ > 0) return --pending_, true;
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 50) > 0) {
        alignas(inotify_event) char buffer[4096];
        for (ssize_t n = read(fd_, buffer, sizeof buffer), at = 0; n > 0 && at < n;) {
          auto* event = reinterpret_cast<inotify_event*>(buffer + at);
          ++pending_;
          at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
        continue;
      }
      if (!writer.running()) return false;
    }
  }
  // Forgets the steps seen so far.
  void drain() {
    pending_ = 0;
    char buffer[4096];
    while (read(fd_, buffer, sizeof buffer) > 0) {
    }
  }

 private:
  int fd_ = -1;
  int pending_ = 0;
};

TEST(Concurrency, AKilledWriterLeavesTheOldFileOrTheNewOne) {
  CalendarHome home;
  home.calendar("work", "Work");
  // A long description gives the write some length.
  std::string filler = "DESCRIPTION:";
  for (int i = 0; i < 2000; ++i) filler += "lorem ipsum ";
  filler += "\n";
  std::string path = home.folder("work") + "/series.ics";
  home.item("work", "series.ics", weekly(60, filler));
  auto removal = [&](int week) {
    std::tm t{};
    t.tm_year = 125, t.tm_mon = 2, t.tm_mday = 3 + 7 * week, t.tm_hour = 12;
    timegm(&t);
    char start[48];
    std::snprintf(start, sizeof start, "%04d-%02d-%02dT09:00", t.tm_year + 1900, t.tm_mon + 1,
                  t.tm_mday);
    return home.start(
        {"calendar", "remove", description("Weekly", start, std::string(start, 11) + "10:00")});
  };
  // One uninterrupted removal counts the steps of a write.
  FolderSteps steps(home.folder("work"));
  Process first = removal(0);
  int stepsOfAWrite = 0;
  while (steps.next(first)) ++stepsOfAWrite;
  ASSERT_EQ(first.wait(30s), 0);
  ASSERT_GE(stepsOfAWrite, 4);  // created, written, closed, renamed
  size_t exdates = 1, completed = 0, rounds = 0;
  // Kills at once (before anything is written) and after each step, the last one after the
  // rename; about forty rounds of them.
  int sweeps = std::max(2, 40 / (stepsOfAWrite + 1));
  for (int week = 1; week <= sweeps * (stepsOfAWrite + 1); ++week, ++rounds) {
    int killAfter = (week - 1) % (stepsOfAWrite + 1);
    std::string before = readFile(path);
    Process writer = removal(week);
    bool tookEveryStep = true;
    for (int k = 0; k < killAfter && tookEveryStep; ++k) tookEveryStep = steps.next(writer);
    writer.signal(SIGKILL);
    writer.wait(30s);
    steps.drain();
    std::string after = readFile(path);
    if (killAfter == stepsOfAWrite) {
      EXPECT_TRUE(tookEveryStep) << "round " << week;
    }
    if (after == before) {
      EXPECT_LT(killAfter, stepsOfAWrite) << "renamed, yet the old file is there: round " << week;
      continue;
    }
    // A complete new file: one more exception and the whole calendar to its end.
    EXPECT_EQ(count(after, "EXDATE"), exdates + 1) << "round " << week;
    EXPECT_EQ(after.substr(after.size() - 15), "END:VCALENDAR\r\n") << "round " << week;
    EXPECT_EQ(after.size(),
              before.size() + std::string("EXDATE;TZID=Europe/Berlin:20250303T090000\r\n").size());
    exdates = count(after, "EXDATE");
    ++completed;
  }
  // Kills before, during and after the write: both outcomes must have happened.
  EXPECT_GT(completed, 0u);
  EXPECT_LT(completed, rounds);
  EXPECT_EQ(home.files("work"), std::vector<std::string>{"series.ics"});
  // Whatever was killed, the series still reads.
  EXPECT_GE(home.answer({"calendar", "events", "2025-03-01T00:00", "2026-06-01T00:00"})["events"].size(),
            20u);
}
