// The store's index of parsed files: the .ics files stay the truth.
#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>

#include "calendar_fixture.h"

using namespace zuvo::test;

namespace {

std::vector<std::string> titlesOn(const CalendarHome& home) {
  auto list = home.answer({"calendar", "events", "2025-03-14T00:00", "2025-03-15T00:00"})["events"];
  std::vector<std::string> out;
  for (auto& e : list) out.push_back(e["title"]);
  return out;
}

std::vector<std::string> indexFiles(const CalendarHome& home) {
  std::vector<std::string> out;
  std::string dir = home.path() + "/cache/zuvo/calendars";
  if (!std::filesystem::exists(dir)) return out;
  for (auto& e : std::filesystem::directory_iterator(dir)) out.push_back(e.path());
  return out;
}

}  // namespace

TEST(Index, FollowsEveryChangeOfTheFiles) {
  CalendarHome home;
  home.calendar("work", "Work");
  home.item("work", "a.ics", ics(vevent("a", "Alpha", "DTSTART:20250314T090000Z\n")));
  home.item("work", "b.ics", ics(vevent("b", "Bravo", "DTSTART:20250314T100000Z\n")));
  EXPECT_EQ(titlesOn(home), (std::vector<std::string>{"Alpha", "Bravo"}));
  ASSERT_EQ(indexFiles(home).size(), 1u);

  // Rewritten in place with the same size and its modification time put back, as
  // `cp -p` of an edited copy does: only the change time tells.
  std::string path = home.folder("work") + "/a.ics";
  struct stat before;
  stat(path.c_str(), &before);
  rewriteKeepingTimes(path, ics(vevent("a", "Alfa!", "DTSTART:20250314T090000Z\n")));
  struct stat after;
  stat(path.c_str(), &after);
  ASSERT_EQ(after.st_ino, before.st_ino);
  ASSERT_EQ(after.st_size, before.st_size);
  EXPECT_EQ(titlesOn(home), (std::vector<std::string>{"Alfa!", "Bravo"}));

  std::filesystem::remove(home.folder("work") + "/b.ics");
  home.item("work", "c.ics", ics(vevent("c", "Charlie", "DTSTART:20250314T110000Z\n")));
  EXPECT_EQ(titlesOn(home), (std::vector<std::string>{"Alfa!", "Charlie"}));
  home.item("work", "c.ics", "no longer an event");
  EXPECT_EQ(titlesOn(home), (std::vector<std::string>{"Alfa!"}));
}

TEST(Index, ADeletedOrDamagedIndexLosesNothing) {
  CalendarHome home;
  home.calendar("work", "Work");
  home.calendar("home", "Home");
  home.item("work", "a.ics",
            ics(vevent("a", "Alpha\ttab", "DTSTART:20250314T090000Z\n", "LOCATION:x\\ny\n")));
  home.item("home", "s.ics",
            ics(vevent("s", "Series", "DTSTART;TZID=Asia/Tokyo:20250301T120000\nDURATION:PT1H\n",
                       "RRULE:FREQ=DAILY\nEXDATE;TZID=Asia/Tokyo:20250313T120000\n")));
  std::string first = home.run({"calendar", "events", "2025-03-12T00:00", "2025-03-15T00:00"}).out;
  EXPECT_EQ(home.run({"calendar", "events", "2025-03-12T00:00", "2025-03-15T00:00"}).out,
            first);  // from the index
  auto files = indexFiles(home);
  ASSERT_EQ(files.size(), 2u);
  for (auto& f : files) writeFile(f, "zuvo calendar index 1\t/elsewhere\ngarbage\n");
  EXPECT_EQ(home.run({"calendar", "events", "2025-03-12T00:00", "2025-03-15T00:00"}).out, first);
  std::filesystem::remove_all(home.path() + "/cache");
  EXPECT_EQ(home.run({"calendar", "events", "2025-03-12T00:00", "2025-03-15T00:00"}).out, first);
  EXPECT_NE(first.find("Alpha\\ttab"), std::string::npos) << first;
  EXPECT_NE(first.find("x\\ny"), std::string::npos) << first;
  EXPECT_EQ(nlohmann::json::parse(first)["events"].size(), 3u) << first;  // 12th, 14th; not the 13th
}

// The index is a cache that other programs or a bad disk may damage: whatever it holds, the
// answer is the one the files give, and the index heals.
TEST(Index, ADamagedEntryIsNeverBelieved) {
  CalendarHome home;
  home.calendar("work", "Work");
  home.item("work", "a.ics",
            ics(vevent("a", "Alpha", "DTSTART:20250314T090000Z\nDTEND:20250314T100000Z\n",
                       "LOCATION:Room 1\n")));
  home.item("work", "b.ics",
            ics(vevent("b", "Bravo", "DTSTART;TZID=Europe/Berlin:20250301T120000\nDURATION:PT1H\n",
                       "RRULE:FREQ=DAILY;COUNT=30\nEXDATE;TZID=Europe/Berlin:20250313T120000\n")));
  home.item("work", "c.ics", ics(vevent("c", "Charlie", "DTSTART;VALUE=DATE:20250314\n")));
  std::vector<std::string> window{"calendar", "events", "2025-03-12T00:00", "2025-03-15T00:00"};
  std::string truth = home.run(window).out;
  ASSERT_EQ(nlohmann::json::parse(truth)["events"].size(), 4u) << truth;
  auto files = indexFiles(home);
  ASSERT_EQ(files.size(), 1u);
  std::string good = readFile(files[0]);
  ASSERT_GT(good.size(), 100u);

  // Bytes spread over the whole file, each changed to something else.
  for (size_t at = 0; at < good.size(); at += good.size() / 30 + 1) {
    std::string bad = good;
    bad[at] = static_cast<char>(bad[at] == '0' ? '7' : bad[at] ^ 0x01);
    writeFile(files[0], bad);
    auto out = home.run(window);
    ASSERT_EQ(out.status, 0) << "byte " << at << "\n" << out.err;
    EXPECT_EQ(out.out, truth) << "byte " << at;
    EXPECT_EQ(home.run(window).out, truth) << "byte " << at << " did not heal";
  }
  // Fields that decode badly even where the rest of the entry holds together.
  for (auto [from, to] : std::vector<std::pair<std::string, std::string>>{
           {"\t=Alpha\t", "\t\t"}, {"Z20250301", "Z00000001"}, {"U20250314", "U20251314"}}) {
    std::string bad = good;
    size_t at = bad.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    bad.replace(at, from.size(), to);
    writeFile(files[0], bad);
    auto out = home.run(window);
    EXPECT_EQ(out.status, 0) << from << out.err;
    EXPECT_EQ(out.out, truth) << from;
  }
}

// Something other than a regular file at the index's path: a FIFO nobody writes, or a link to
// an endless device. The query answers from the files and puts a real index in its place.
TEST(Index, AnIndexPathThatIsNoFileIsReplaced) {
  for (std::string kind : {"fifo", "zero"}) {
    CalendarHome home;
    home.calendar("work", "Work");
    home.item("work", "a.ics", ics(vevent("a", "Alpha", "DTSTART:20250314T090000Z\n")));
    ASSERT_EQ(titlesOn(home), (std::vector<std::string>{"Alpha"}));
    auto files = indexFiles(home);
    ASSERT_EQ(files.size(), 1u);
    std::filesystem::remove(files[0]);
    if (kind == "fifo") ASSERT_EQ(mkfifo(files[0].c_str(), 0600), 0);
    else std::filesystem::create_symlink("/dev/zero", files[0]);
    auto out = home.run({"calendar", "events", "2025-03-14T00:00", "2025-03-15T00:00"});
    EXPECT_FALSE(out.timedOut) << kind;
    EXPECT_EQ(out.status, 0) << kind << out.err;
    EXPECT_NE(out.out.find("Alpha"), std::string::npos) << kind << out.out;
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(files[0]))) << kind;
  }
}

// Once the folder has been quiet for a while the index lists its files, and each is looked
// at on every query however far its events are from the window: an edit in place (same
// size, modification time put back) that moves a distant event into the window is seen at
// once, as are files added and removed.
TEST(Index, FilesFarFromTheWindowAreFollowedToo) {
  CalendarHome home;
  home.calendar("work", "Work");
  home.item("work", "far.ics", ics(vevent("far", "Far", "DTSTART:20990314T090000Z\n")));
  home.item("work", "near.ics", ics(vevent("near", "Near", "DTSTART:20250314T100000Z\n")));
  // Changes made less than 2 s (counted from the start of a second) before the index is
  // written are never trusted; the test waits that long once, so that the index is believed
  // as it is.
  timespec nap{3, 100000000};
  nanosleep(&nap, nullptr);
  EXPECT_EQ(titlesOn(home), (std::vector<std::string>{"Near"}));
  EXPECT_EQ(titlesOn(home), (std::vector<std::string>{"Near"}));  // from the index alone

  rewriteKeepingTimes(home.folder("work") + "/far.ics",
                      ics(vevent("far", "Far", "DTSTART:20250314T090000Z\n")));
  EXPECT_EQ(titlesOn(home), (std::vector<std::string>{"Far", "Near"}));

  home.item("work", "new.ics", ics(vevent("new", "New", "DTSTART:20250314T110000Z\n")));
  EXPECT_EQ(titlesOn(home), (std::vector<std::string>{"Far", "Near", "New"}));
  std::filesystem::remove(home.folder("work") + "/near.ics");
  EXPECT_EQ(titlesOn(home), (std::vector<std::string>{"Far", "New"}));
}
