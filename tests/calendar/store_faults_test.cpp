// The store in this process, with the file system failing at each of its calls in turn:
// every failure leaves the old files or the complete new ones, no temporary file and no lock,
// and the next request works. Also: removal re-checks the file as it is now.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>

#include <libical/ical.h>
#include "calendar_fixture.h"

#include "platform/calendar/files/item.h"
#include "platform/calendar/store.h"
#include "platform/core/files.h"
#include "platform/privacy/privacy.h"

extern "C" const zuvo::platform::CalendarBackend* zuvoCalendarBackend();

using namespace zuvo::platform;
using zuvo::test::TempDir;
namespace fs = std::filesystem;

namespace {

using Files = std::map<std::string, std::string>;

// Every file under `dir`, dot files included, by relative path.
Files filesUnder(const std::string& dir) {
  Files out;
  if (!fs::exists(dir)) return out;
  for (auto& e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file()) out[fs::relative(e.path(), dir)] = zuvo::test::readFile(e.path());
  return out;
}

void expectNoLockHeld(const std::string& dir) {
  if (!fs::exists(dir)) return;
  for (auto& e : fs::recursive_directory_iterator(dir)) {
    if (!e.is_regular_file()) continue;
    int fd = open(e.path().c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0) << "still locked: " << e.path();
    close(fd);
  }
}

Instant utc(int y, int mo, int d, int h, int mi) {
  tm t{};
  t.tm_year = y - 1900, t.tm_mon = mo - 1, t.tm_mday = d, t.tm_hour = h, t.tm_min = mi;
  return timegm(&t);
}

struct Home {
  TempDir dir;
  zuvo::test::ScopedEnv env{zuvo::test::EnvChanges{{"XDG_DATA_HOME", dir / "data"},
                                                   {"XDG_CONFIG_HOME", dir / "config"},
                                                   {"XDG_CACHE_HOME", dir / "cache"},
                                                   {"TZ", "UTC"}}};
  Home() { fs::create_directories(folder()); }
  std::string calendars() const { return dir / "data/zuvo/calendars"; }
  std::string folder() const { return calendars() + "/work"; }
  std::string config() const { return dir / "config"; }
  std::unique_ptr<CalendarStore> store() const {
    return std::unique_ptr<CalendarStore>(zuvoCalendarBackend()->open("UTC"));
  }
};

const char kTimes[] = "DTSTART:20250314T090000Z\nDTEND:20250314T100000Z\n";

// The one listed event with that title at 09:00 on 14 March.
std::optional<Event> listed(CalendarStore& store, const std::string& title) {
  for (auto& e : store.events(utc(2025, 3, 14, 0, 0), utc(2025, 3, 15, 0, 0)))
    if (e.title == title && e.start == utc(2025, 3, 14, 9, 0)) return e;
  return std::nullopt;
}

struct Scenario {
  const char* name;
  std::function<void(const Home&)> setup;
  // Reads what the request needs and gives the part that changes files, which tells
  // whether it succeeded.
  std::function<std::function<bool()>(const Home&)> request;
  // True when `now` is the complete result of the request on `before`.
  std::function<bool(const Files& before, const Files& now, const Files& cleanRun)> isNew;
};

bool sameAsCleanRun(const Files&, const Files& now, const Files& cleanRun) { return now == cleanRun; }

std::vector<Scenario> scenarios() {
  using zuvo::test::ics;
  using zuvo::test::vevent;
  auto item = [](const std::string& file, const std::string& text) {
    return [=](const Home& h) { zuvo::test::writeFile(h.folder() + "/" + file, text); };
  };
  auto remove = [](const std::string& title) {
    return [=](const Home& h) -> std::function<bool()> {
      std::shared_ptr<CalendarStore> store = h.store();
      auto e = listed(*store, title);
      return [store, e] { return e && store->remove(*e).ok(); };
    };
  };
  return {
      {"add", [](const Home&) {},
       [](const Home& h) -> std::function<bool()> {
         std::shared_ptr<CalendarStore> store = h.store();
         store->calendars();
         return [store] {
           NewEventData data{
               " Standup ", utc(2025, 3, 14, 9, 0), utc(2025, 3, 14, 10, 0), false, "Room 4", "work"};
           return store->save(data).ok();
         };
       },
       [](const Files& before, const Files& now, const Files&) {
         if (now.size() != before.size() + 1) return false;
         for (auto& [name, text] : now) {
           if (before.count(name)) continue;
           auto parsed = parseItem(text);
           return name[name.rfind('/') + 1] != '.' && parsed && parsed->events[0].summary == " Standup ";
         }
         return false;
       }},
      {"remove whole event", item("a.ics", ics(vevent("a", "Lunch", kTimes))), remove("Lunch"),
       sameAsCleanRun},
      {"remove one of two events in a file",
       item("a.ics", ics(vevent("a", "Lunch", kTimes) + vevent("a", "Keep", kTimes))), remove("Lunch"),
       sameAsCleanRun},
      {"remove one occurrence",
       item("s.ics", ics(vevent("s", "Daily", kTimes, "RRULE:FREQ=DAILY;COUNT=5\n"))), remove("Daily"),
       sameAsCleanRun},
      {"record a privacy answer",
       [](const Home& h) {
         fs::create_directories(h.config() + "/zuvo");
         zuvo::test::writeFile(h.config() + "/zuvo/privacy", "# mine\nspeech=denied\n");
       },
       [](const Home&) -> std::function<bool()> {
         return [] { return recordPrivacy("calendars", PrivacyStatus::granted).ok(); };
       },
       sameAsCleanRun},
  };
}

}  // namespace

TEST(StoreFaults, EveryFailingCallLeavesOldOrCompleteNewFilesNoLockAndTheNextRequestWorks) {
  icalerror_set_errors_are_fatal(0);
  int points = 0;
  for (const Scenario& s : scenarios()) {
    // The outcome without faults.
    Files cleanRun;
    {
      Home h;
      s.setup(h);
      ASSERT_TRUE(s.request(h)()) << s.name;
      cleanRun = filesUnder(h.dir / "data");
      auto config = filesUnder(h.config());
      for (auto& [k, v] : config) cleanRun["config/" + k] = v;
    }
    for (int err : {ENOSPC, EIO, EROFS, EDQUOT}) {
      for (int n = 1;; ++n) {
        Home h;
        s.setup(h);
        auto snapshot = [&] {
          Files f = filesUnder(h.dir / "data");
          for (auto& [k, v] : filesUnder(h.config())) f["config/" + k] = v;
          return f;
        };
        auto change = s.request(h);
        Files before = snapshot();
        int calls = 0;
        fileops::setFaultHook([&](fileops::Op) { return ++calls == n ? err : 0; });
        bool ok = change();
        fileops::setFaultHook(nullptr);
        if (calls < n) {  // every call was made: no failure point left
          EXPECT_TRUE(ok) << s.name;
          break;
        }
        if (err == ENOSPC) ++points;
        std::string where =
            std::string(s.name) + ", call " + std::to_string(n) + ", errno " + std::to_string(err);
        Files now = snapshot();
        // A success is complete (a failed call may be one whose failure changes nothing,
        // such as creating a folder that is there); a failure leaves old or complete files.
        if (ok) EXPECT_TRUE(s.isNew(before, now, cleanRun)) << where;
        else EXPECT_TRUE(now == before || s.isNew(before, now, cleanRun)) << where;
        expectNoLockHeld(h.dir / "data");
        expectNoLockHeld(h.config());
        // The next request works, from whichever state the failure left.
        if (now == before) {
          EXPECT_TRUE(s.request(h)()) << where;
          EXPECT_TRUE(s.isNew(before, snapshot(), cleanRun)) << where;
        }
        ASSERT_LT(n, 100) << s.name;
      }
    }
  }
  std::printf("failure points covered: %d (each with ENOSPC, EIO, EROFS and EDQUOT)\n", points);
  EXPECT_GT(points, 0);
}

TEST(StoreRemove, ChecksTheComponentAgainstTheFileAsItIsNow) {
  using zuvo::test::ics;
  using zuvo::test::vevent;
  Home h;
  std::string path = h.folder() + "/a.ics";
  zuvo::test::writeFile(path, ics(vevent("a", "Delete me", kTimes) + vevent("a", "Keep me", kTimes)));
  auto store = h.store();
  auto e = listed(*store, "Delete me");
  ASSERT_TRUE(e);
  // Changed in place after it was listed: the title is no longer what matched.
  std::string changed = ics(vevent("a", "Renamed", kTimes) + vevent("a", "Keep me", kTimes));
  zuvo::test::writeFile(path, changed);
  EXPECT_FALSE(store->remove(*e));
  EXPECT_EQ(zuvo::test::readFile(path), changed);
  // Moved within the file: still found, and only it goes.
  zuvo::test::writeFile(path, ics(vevent("b", "Other", kTimes) + vevent("a", "Keep me", kTimes) +
                                  vevent("a", "Delete me", kTimes)));
  EXPECT_TRUE(store->remove(*e));
  auto left = parseItem(zuvo::test::readFile(path));
  ASSERT_TRUE(left);
  ASSERT_EQ(left->events.size(), 2u);
  EXPECT_EQ(left->events[0].summary, "Other");
  EXPECT_EQ(left->events[1].summary, "Keep me");
}
