// zuvo-system on a desktop whose calendars live in Evolution Data Server, beside the folder
// store, checked against a second EDS client that nobody here wrote the server side of.
#include <chrono>
#include <filesystem>

#include "eds_fixture.h"

namespace zuvo::test {
namespace {

using nlohmann::json;

const std::string kMarch = "2025-03-01T00:00", kApril = "2025-04-01T00:00";

std::string berlin(const std::string& property, const std::string& time) {
  return property + ";TZID=Europe/Berlin:" + time + "\n";
}

// The titles and starts of a query's answer, in order.
std::vector<std::string> titlesAndStarts(const json& answer) {
  std::vector<std::string> out;
  for (auto& e : answer["events"])
    out.push_back(e["title"].get<std::string>() + " " + e["start"].get<std::string>());
  return out;
}

std::vector<std::string> clientTitlesAndStarts(const json& events) {
  std::vector<std::string> out;
  for (auto& e : events)
    out.push_back(e["title"].get<std::string>() + " " + e["start"].get<std::string>());
  return out;
}

TEST(EdsCalendars, EdsCalendarsFirstThenFoldersAndTheDefaultRule) {
  EdsDesktop d;
  d.edsCalendar("work", "Work");
  d.edsCalendar("holidays", "Holidays", /*readOnly=*/true);
  d.home.calendar("notes", "Notes");
  d.home.calendar("archive", "Archive", /*readOnly=*/true);

  // EDS's own calendar "Personal" is always there; read-only ones (its birthdays calendar,
  // Holidays, Archive) are not offered.
  auto listed = d.answer({"calendar", "calendars"});
  EXPECT_EQ(listed, json::parse(R"({"calendars":["Personal","Work","Notes"],"default":"Personal"})"));

  // An explicit choice in the folder store's .default wins over EDS's default.
  d.home.setDefault("notes");
  EXPECT_EQ(d.answer({"calendar", "calendars"})["default"], "Notes");
}

TEST(EdsCalendars, AddsGoWhereTheDefaultRuleAndTheNameSay) {
  EdsDesktop d;
  d.edsCalendar("work", "Work");
  d.home.calendar("notes", "Notes");
  auto add = [&](const std::string& title, const json& more) {
    return d.answer(
        {"calendar", "add", description(title, "2025-03-14T12:00", "2025-03-14T13:00", false, more)});
  };

  EXPECT_EQ(add("To EDS default", json::object())["calendar"], "Personal");
  EXPECT_EQ(add("Named", {{"calendar", "WORK"}})["calendar"], "Work");
  d.home.setDefault("notes");
  EXPECT_EQ(add("To folder default", json::object())["calendar"], "Notes");

  auto in = [&](const std::string& uid) {
    return clientTitlesAndStarts(d.clientJson({"events", uid, "1741906800", "1741993200"}));
  };
  EXPECT_EQ(in("system-calendar"), std::vector<std::string>{"To EDS default 2025-03-14T12:00"});
  EXPECT_EQ(in("work"), std::vector<std::string>{"Named 2025-03-14T12:00"});
  EXPECT_EQ(d.home.files("notes").size(), 1u);
  // Queries go across both stores.
  EXPECT_EQ(titlesAndStarts(d.answer({"calendar", "events", kMarch, kApril})).size(), 3u);
}

TEST(EdsInterop, OtherClientsReadWhatWeAdd) {
  EdsDesktop d;
  d.edsCalendar("work", "Work");
  EXPECT_EQ(d.answer({"calendar", "add",
                      description("Lunch with Ana", "2025-03-14T12:30", "2025-03-14T13:45", false,
                                  {{"calendar", "Work"}, {"location", "Café Ana"}})}),
            json::parse(R"({"calendar":"Work","start":"2025-03-14T12:30","end":"2025-03-14T13:45"})"));
  // An all-day event's end text is not read: it lasts its start day.
  d.answer({"calendar", "add",
            description("Conference", "2025-03-31T00:00", "not read", true, {{"calendar", "work"}})});

  auto seen = d.clientJson({"events", "work", "1740783600", "1743458400"});  // March, Berlin
  EXPECT_EQ(seen, json::parse(R"([
    {"title":"Lunch with Ana","start":"2025-03-14T12:30","end":"2025-03-14T13:45","allDay":false,"location":"Café Ana"},
    {"title":"Conference","start":"2025-03-31","end":"2025-04-01","allDay":true,"location":""}])"));

  EXPECT_EQ(d.answer({"calendar", "events", kMarch, kApril}), json::parse(R"({"events":[
    {"title":"Lunch with Ana","start":"2025-03-14T12:30","end":"2025-03-14T13:45","allDay":false,"calendar":"Work","location":"Café Ana"},
    {"title":"Conference","start":"2025-03-31T00:00","end":"2025-03-31T23:59","allDay":true,"calendar":"Work","location":""}]})"));
}

TEST(EdsInterop, WeListAndRemoveWhatOtherClientsAdd) {
  EdsDesktop d;
  d.edsCalendar("work", "Work");
  d.client({"add", "work",
            vevent("standup", "Standup",
                   berlin("DTSTART", "20250314T093000") + berlin("DTEND", "20250314T094500"))});
  d.client({"add", "work",
            vevent("trip", "Trip", "DTSTART;VALUE=DATE:20250315\nDTEND;VALUE=DATE:20250317\n",
                   "LOCATION:Lisbon\n")});
  // Weekly on Mondays, without 10 March; the last one falls after the change to summer time.
  d.client(
      {"add", "work",
       vevent("gym", "Gym", berlin("DTSTART", "20250303T180000") + berlin("DTEND", "20250303T190000"),
              "RRULE:FREQ=WEEKLY;COUNT=5\n" + berlin("EXDATE", "20250310T180000"))});
  // ... and 17 March moved to later, as a calendar program moves one occurrence.
  d.client({"change", "work",
            vevent("gym", "Gym (moved)",
                   berlin("RECURRENCE-ID", "20250317T180000") + berlin("DTSTART", "20250317T193000") +
                       berlin("DTEND", "20250317T203000"))});

  auto listed = d.answer({"calendar", "events", kMarch, kApril});
  EXPECT_EQ(titlesAndStarts(listed),
            (std::vector<std::string>{"Gym 2025-03-03T18:00", "Standup 2025-03-14T09:30",
                                      "Trip 2025-03-15T00:00", "Gym (moved) 2025-03-17T19:30",
                                      "Gym 2025-03-24T18:00", "Gym 2025-03-31T18:00"}));
  EXPECT_EQ(listed["events"][2],
            json::parse(R"({"title":"Trip","start":"2025-03-15T00:00","end":"2025-03-16T23:59",
    "allDay":true,"calendar":"Work","location":"Lisbon"})"));
  EXPECT_EQ(listed["events"][5]["end"], "2025-03-31T19:00");

  // One occurrence of the series only, the moved one (its original time stays away too); then
  // a single event and an all-day one.
  EXPECT_EQ(d.answer({"calendar", "remove", description("Gym", "2025-03-24T18:00", "2025-03-24T19:00")}),
            json::parse(R"({"removed":1})"));
  EXPECT_EQ(d.answer({"calendar", "remove",
                      description("Gym (moved)", "2025-03-17T19:30", "2025-03-17T20:30")}),
            json::parse(R"({"removed":1})"));
  EXPECT_EQ(
      d.answer({"calendar", "remove", description("Standup", "2025-03-14T09:30", "2025-03-14T09:45")}),
      json::parse(R"({"removed":1})"));
  EXPECT_EQ(d.answer({"calendar", "remove",
                      description("Trip", "2025-03-15T00:00", "2025-03-16T23:59", true)}),
            json::parse(R"({"removed":1})"));
  EXPECT_EQ(clientTitlesAndStarts(d.clientJson({"events", "work", "1740783600", "1743458400"})),
            (std::vector<std::string>{"Gym 2025-03-03T18:00", "Gym 2025-03-31T18:00"}));
}

TEST(EdsEvents, HundredEarliestAcrossBothStores) {
  EdsDesktop d;
  d.client({"add", "system-calendar",
            vevent("daily", "Daily",
                   berlin("DTSTART", "20250101T080000") + berlin("DTEND", "20250101T083000"),
                   "RRULE:FREQ=DAILY;COUNT=150\n")});
  d.home.calendar("notes", "Notes");
  d.home.item("notes", "early.ics", ics(vevent("early", "Early", berlin("DTSTART", "20250101T070000"))));

  auto listed = d.answer({"calendar", "events", "2025-01-01T00:00", "2025-12-31T00:00"});
  auto got = titlesAndStarts(listed);
  ASSERT_EQ(got.size(), 100u);
  EXPECT_EQ(got.front(), "Early 2025-01-01T07:00");
  EXPECT_EQ(got[1], "Daily 2025-01-01T08:00");
  EXPECT_EQ(got.back(), "Daily 2025-04-09T08:00");
}

TEST(EdsRefusals, ReadOnlyBadTimesAndNoAccess) {
  {
    EdsDesktop d;
    d.edsCalendar("holidays", "Holidays", /*readOnly=*/true);
    EXPECT_EQ(d.error({"calendar", "add",
                       description("Party", "2025-03-14T20:00", "2025-03-14T23:00", false,
                                   {{"calendar", "Holidays"}})}),
              "There is no calendar called \"Holidays\" that Zuvo can add to.");
    EXPECT_EQ(
        d.error({"calendar", "add", description("Backwards", "2025-03-14T20:00", "2025-03-14T19:00")}),
        "The event couldn't be added: The start date must be before the end date.");
    // EDS's default is reported even when read-only, and adding to it is refused.
    d.setEdsDefault("holidays");
    EXPECT_EQ(d.answer({"calendar", "calendars"}),
              json::parse(R"({"calendars":["Personal"],"default":"Holidays"})"));
    EXPECT_EQ(d.error({"calendar", "add", description("Party", "2025-03-14T20:00", "2025-03-14T23:00")}),
              "The event couldn't be added: The calendar \u201CHolidays\u201D is read-only.");
    EXPECT_EQ(d.clientJson({"events", "system-calendar", "1740783600", "1743458400"}), json::array());
  }
  {
    // Consent stays with the privacy answers: EDS asks nobody, so nothing passes without them.
    EdsDesktop d("denied");
    for (auto args : std::vector<std::vector<std::string>>{
             {"calendar", "calendars"},
             {"calendar", "events", kMarch, kApril},
             {"calendar", "add", description("Sneaky", "2025-03-14T20:00", "2025-03-14T21:00")}})
      EXPECT_EQ(d.error(args), "no-access");
    EXPECT_EQ(d.clientJson({"events", "system-calendar", "1740783600", "1743458400"}), json::array());
  }
}

// Without EDS the folder store answers on its own. EDS that is there but does not answer is
// not an empty desktop: every request fails, rather than name another default, put an event
// in the folder calendar or count 0 for what could not be searched; and soon, since the wait
// on EDS is bounded (2 s), far below D-Bus's own 25 s.
TEST(EdsAbsent, FolderStoreAnswersAloneOnlyWhenEdsIsNotThere) {
  for (bool wedged : {false, true}) {
    SCOPED_TRACE(wedged ? "wedged" : "absent");
    EdsDesktop d("granted", /*services=*/false);
    if (wedged) d.wedgeRegistry();
    d.home.calendar("notes", "Notes");
    auto began = std::chrono::steady_clock::now();
    auto add = std::vector<std::string>{
        "calendar", "add", description("Still here", "2025-03-14T12:00", "2025-03-14T13:00")};
    if (!wedged) {
      EXPECT_EQ(d.answer({"calendar", "calendars"}),
                json::parse(R"({"calendars":["Notes"],"default":"Notes"})"));
      EXPECT_EQ(
          d.answer(add),
          json::parse(R"({"calendar":"Notes","start":"2025-03-14T12:00","end":"2025-03-14T13:00"})"));
      EXPECT_EQ(d.home.files("notes").size(), 1u);
    } else {
      const std::string noAnswer = "The calendar service didn't answer.";
      EXPECT_EQ(d.error({"calendar", "calendars"}), noAnswer);
      EXPECT_EQ(d.error(add), noAnswer);
      EXPECT_EQ(d.error({"calendar", "events", kMarch, kApril}), noAnswer);
      EXPECT_EQ(d.error({"calendar", "remove",
                         description("Still here", "2025-03-14T12:00", "2025-03-14T13:00")}),
                noAnswer);
      EXPECT_EQ(d.home.files("notes").size(), 0u);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(20));
  }
}

// EDS's local backend answers an add before its file is written, so a factory killed right
// after the answer could lose an event that was reported added. Whatever the factory does, an
// add that answered success is listed by the factory started anew, one that was refused is not,
// and a retry of a refusal stores the event once.
TEST(EdsKilled, WhatAnAddAnswersOutlivesTheFactory) {
  EdsDesktop d;
  const std::string noSave =
      "The event couldn't be added: The calendar \u201CPersonal\u201D didn't save the event.";
  auto add = [](const std::string& title) {
    return std::vector<std::string>{"calendar", "add",
                                    description(title, "2025-03-14T12:00", "2025-03-14T13:00")};
  };
  auto count = [&](const std::string& title) {
    int n = 0;
    for (auto& line : titlesAndStarts(d.answer({"calendar", "events", kMarch, kApril})))
      n += line == title + " 2025-03-14T12:00";
    return n;
  };
  auto retryAfterRefusal = [&](const std::string& title) {
    EXPECT_EQ(count(title), 0) << title << " was refused but is stored";
    EXPECT_EQ(d.answer(add(title))["calendar"], "Personal");
    d.killCalendarFactory();
    EXPECT_EQ(count(title), 1) << title << " after a retry";
  };

  // A factory that cannot write its file (its temporary file's name taken by a folder) keeps
  // the event in memory only: not a success, and nothing is left to come back.
  EXPECT_EQ(d.answer({"calendar", "calendars"})["default"], "Personal");
  std::string obstacle = d.home.path() + "/data/evolution/calendar/system/calendar.ics~";
  std::filesystem::create_directories(obstacle);
  EXPECT_EQ(d.error(add("Unwritten")), noSave);
  ASSERT_GT(d.killCalendarFactory(), 0);
  std::filesystem::remove(obstacle);
  retryAfterRefusal("Unwritten");

  // Killed as soon as the answer is there, before anything else can reach the factory.
  for (int i = 0; i < 6; ++i) {
    std::string title = "Killed " + std::to_string(i);
    Process p = d.start(add(title));
    auto line = p.readLine(std::chrono::seconds(60));
    d.killCalendarFactory();
    p.wait(std::chrono::seconds(60));
    ASSERT_TRUE(line) << title;
    json answer = json::parse(*line, nullptr, false);
    if (answer.contains("calendar")) EXPECT_EQ(count(title), 1) << title << " answered " << *line;
    else retryAfterRefusal(title);
  }
}

}  // namespace
}  // namespace zuvo::test
