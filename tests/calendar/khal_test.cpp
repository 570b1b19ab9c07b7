// khal, a calendar program people use on these folders, and zuvo-system agree both ways.
#include "calendar_fixture.h"

using namespace zuvo::test;
using nlohmann::json;

namespace {

class WithKhal : public testing::Test {
 protected:
  void SetUp() override {
    home.calendar("work", "Work");
    // The configuration lives inside the temporary home, and khal's sqlite cache is sent there
    // too, so no test reads a cache left by another test.
    config = home.path() + "/khal.conf";
    // Fixed ISO-style formats and Europe/Berlin as khal's zone make its list output directly
    // comparable with the date texts handed to zuvo.
    writeFile(config,
              "[calendars]\n[[work]]\npath = " + home.folder("work") +
                  "\n[locale]\ntimeformat = %H:%M\ndateformat = %Y-%m-%d\nlongdateformat = %Y-%m-%d\n"
                  "datetimeformat = %Y-%m-%d %H:%M\nlongdatetimeformat = %Y-%m-%d %H:%M\n"
                  "local_timezone = Europe/Berlin\ndefault_timezone = Europe/Berlin\n"
                  "[sqlite]\npath = " +
                  home.path() + "/khal.db\n");
  }

  // Runs khal with this configuration and the home's run options. A non-zero exit is recorded as a
  // failure, but the outcome is still returned so the caller's own checks report as well.
  Outcome khal(std::vector<std::string> args) {
    args.insert(args.begin(), {"/usr/bin/khal", "-c", config});
    RunOptions o = home.options();
    // A fixed UTF-8 locale keeps khal's output independent of the locale set on the machine
    // running the test.
    o.env["LC_ALL"] = "C.UTF-8";
    Outcome out = run(args, o);
    EXPECT_EQ(out.status, 0) << out.out << out.err;
    return out;
  }

  CalendarHome home;
  std::string config;
};

}  // namespace

TEST_F(WithKhal, ListsWhatZuvoAdded) {
  home.answer(
      {"calendar", "add", description("Review, plan; ship", "2025-03-14T09:30", "2025-03-14T10:45")});
  // An all-day event: the end text "x" is never read for all-day descriptions, so it does no harm
  // here.
  home.answer({"calendar", "add", description("Trip", "2025-03-15T08:00", "x", true)});
  std::string listed =
      khal({"list", "--format", "{start-date} {start-time}-{end-time} {title}", "2025-03-14", "3d"}).out;
  EXPECT_NE(listed.find("2025-03-14 09:30-10:45 Review, plan; ship\n"), std::string::npos) << listed;
  EXPECT_NE(listed.find("2025-03-15 - Trip\n"), std::string::npos) << listed;
  EXPECT_EQ(listed.find("2025-03-16"), std::string::npos) << listed;  // one day only
}

TEST_F(WithKhal, ZuvoListsAndRemovesWhatKhalWrote) {
  khal({"new", "-a", "work", "2025-03-16", "10:00", "11:00", "Dentist"});
  khal({"new", "-a", "work", "-r", "weekly", "-u", "2025-04-08", "2025-03-17", "09:00", "09:30",
        "Standup"});
  auto list = home.answer({"calendar", "events", "2025-03-16T00:00", "2025-04-08T00:00"})["events"];
  std::vector<std::string> seen;
  // Each entry becomes the start, the end time and the title. substr(11) drops the date part of
  // the end, so "2025-03-16T11:00" gives "11:00".
  for (auto& e : list)
    seen.push_back(e["start"].get<std::string>() + "-" + e["end"].get<std::string>().substr(11) + " " +
                   e["title"].get<std::string>());
  EXPECT_EQ(seen,
            (std::vector<std::string>{"2025-03-16T10:00-11:00 Dentist", "2025-03-17T09:00-09:30 Standup",
                                      "2025-03-24T09:00-09:30 Standup", "2025-03-31T09:00-09:30 Standup",
                                      "2025-04-07T09:00-09:30 Standup"}));

  EXPECT_EQ(home.answer(
                {"calendar", "remove", description("Dentist", "2025-03-16T10:00", "2025-03-16T11:00")}),
            json::parse(R"({"removed":1})"));
  // Removing one occurrence of the weekly series must leave the other weeks, as the khal listing
  // below checks for the 17th, the 24th and 7 April.
  EXPECT_EQ(home.answer(
                {"calendar", "remove", description("Standup", "2025-03-31T09:00", "2025-03-31T09:30")}),
            json::parse(R"({"removed":1})"));
  std::string listed =
      khal({"list", "--format", "{start-date} {start-time} {title}", "2025-03-16", "30d"}).out;
  EXPECT_EQ(listed.find("Dentist"), std::string::npos) << listed;
  EXPECT_EQ(listed.find("2025-03-31 09:00 Standup"), std::string::npos) << listed;
  for (const char* day : {"2025-03-17", "2025-03-24", "2025-04-07"})
    EXPECT_NE(listed.find(std::string(day) + " 09:00 Standup"), std::string::npos) << day << "\n"
                                                                                   << listed;
}
