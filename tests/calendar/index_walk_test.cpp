// The index's walk over a large folder in the test's own process: there a second thread
// takes the files' stats from the back of the folder while the walk goes on from the front,
// another reads and parses ahead the files the index does not know yet, and what any thread
// saw must count alike.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "platform/calendar/files/index.h"
#include "process.h"

using namespace zuvo::platform;
using namespace zuvo::test;

namespace {

Instant utc(int y, int mo, int d) {
  tm t{};
  t.tm_year = y - 1900, t.tm_mon = mo - 1, t.tm_mday = d;
  return timegm(&t);
}

// Every other event in a zone of the database: the walk looks such a zone up in libical while
// the other thread parses.
std::string eventFile(int i, const char* year) {
  char text[256];
  std::snprintf(text, sizeof text,
                "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\nBEGIN:VEVENT\r\nUID:e%04d\r\n"
                "SUMMARY:Event %d\r\nDTSTART%s:%s03%02dT090000%s\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n",
                i, i, i % 2 ? ";TZID=Europe/Berlin" : "", year, i % 28 + 1, i % 2 ? "" : "Z");
  return text;
}

std::string nameOf(int i) {
  char name[16];
  std::snprintf(name, sizeof name, "e%04d.ics", i);
  return name;
}

}  // namespace

TEST(IndexWalk, ALargeFolderIsFollowedAtBothEnds) {
  constexpr int kFiles = 3000;  // above the size at which the second thread helps
  TempDir home;
  ScopedEnv cache("XDG_CACHE_HOME", home.path() + "/cache");
  std::string folder = home.path() + "/work";
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  for (int i = 0; i < kFiles; ++i) writeFile(folder + "/" + nameOf(i), eventFile(i, "2025"));
  auto uids = [&] {
    Window march{utc(2025, 3, 1), utc(2025, 4, 1)};
    std::vector<std::string> out;
    forEachItem(folder, march,
                [&](const std::string&, const Item& item) { out.push_back(item.events.at(0).uid); });
    return out;
  };
  std::vector<std::string> all;
  for (int i = 0; i < kFiles; ++i) all.push_back("e" + nameOf(i).substr(1, 4));
  EXPECT_EQ(uids(), all);
  // Past the time within which a change is never trusted: from here on the index is believed
  // and its files are only looked at.
  timespec nap{3, 100000000};
  nanosleep(&nap, nullptr);
  EXPECT_EQ(uids(), all);
  EXPECT_EQ(uids(), all);

  // The first and the last file edited in place, same size, modification time put back: each
  // event moves out of March.
  for (int i : {0, kFiles - 1}) rewriteKeepingTimes(folder + "/" + nameOf(i), eventFile(i, "2099"));
  std::vector<std::string> inner(all.begin() + 1, all.end() - 1);
  EXPECT_EQ(uids(), inner);
  EXPECT_EQ(uids(), inner);

  // Files added among the known ones are read ahead too, in their places.
  std::vector<std::string> more;
  for (int i = 0; i < kFiles; ++i) {
    if (i > 0 && i < kFiles - 1) more.push_back(all[static_cast<size_t>(i)]);
    if (i % 20 == 5) {
      std::string name = nameOf(i).insert(5, "b");  // e0005b.ics: just after e0005.ics
      writeFile(folder + "/" + name, eventFile(i, "2025"));
      more.push_back(all[static_cast<size_t>(i)]);  // the same UID, the file's own place
    }
  }
  EXPECT_EQ(uids(), more);
  EXPECT_EQ(uids(), more);
}
