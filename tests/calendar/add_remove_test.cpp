// calendar calendars, add and remove, end to end on fixture stores.
#include "calendar_fixture.h"

using namespace zuvo::test;
using nlohmann::json;

namespace {

// The events array of an events request over the given window, parsed from the answer.
json eventsIn(const CalendarHome& home, const std::string& from, const std::string& to) {
  return home.answer({"calendar", "events", from, to})["events"];
}

// The raw output line of an add, so a success is compared text for text.
std::string add(const CalendarHome& home, const std::string& desc) {
  return home.run({"calendar", "add", desc}).out;
}

}  // namespace

// Folders sort by name, so a-home comes before b-work: Home leads the list and, with no default
// set, is the default; the read-only Holidays is never listed.
TEST(Calendars, ListsWritableCalendarsInFolderOrderAndTheDefault) {
  CalendarHome home;
  home.calendar("b-work", "Work");
  home.calendar("a-home", "Home");
  home.calendar("c-holidays", "Holidays", /*readOnly=*/true);
  EXPECT_EQ(home.answer({"calendar", "calendars"}),
            json::parse(R"({"calendars":["Home","Work"],"default":"Home"})"));
  home.setDefault("b-work");
  EXPECT_EQ(home.answer({"calendar", "calendars"})["default"], "Work");
  // A read-only default is reported, though not listed.
  home.setDefault("c-holidays");
  EXPECT_EQ(home.answer({"calendar", "calendars"}),
            json::parse(R"({"calendars":["Home","Work"],"default":"Holidays"})"));
}

TEST(Calendars, NoCalendarAtAll) {
  CalendarHome home;
  // With no writable calendar the default is the empty string, not missing.
  EXPECT_EQ(home.run({"calendar", "calendars"}).out, "{\"calendars\":[],\"default\":\"\"}\n");
  CalendarHome onlyReadOnly;
  onlyReadOnly.calendar("h", "Holidays", true);
  EXPECT_EQ(onlyReadOnly.run({"calendar", "calendars"}).out, "{\"calendars\":[],\"default\":\"\"}\n");
  // Adding is refused up front when no writable calendar exists.
  EXPECT_EQ(
      onlyReadOnly.error({"calendar", "add", description("x", "2025-03-14T09:00", "2025-03-14T10:00")}),
      "This Mac has no calendar Zuvo can add to.");
}

TEST(AddEvent, WritesOneNewFileThatReadsBackAndEchoesTheTexts) {
  CalendarHome home;
  home.calendar("work", "Work");
  // A slash in the title checks that the file name doesn't come from it; the unknown key extra is
  // accepted.
  std::string desc = description("Review / plan", "2025-03-14T09:30", "2025-03-14T10:45", false,
                                 {{"location", "Room 4"}, {"extra", 1}});
  EXPECT_EQ(add(home, desc),
            "{\"calendar\":\"Work\",\"start\":\"2025-03-14T09:30\",\"end\":\"2025-03-14T10:45\"}\n");
  auto files = home.files("work");
  ASSERT_EQ(files.size(), 1u);
  std::string text = readFile(home.folder("work") + "/" + files[0]);
  // Named from a fresh UID, never from the title.
  EXPECT_NE(text.find("UID:" + files[0].substr(0, files[0].size() - 4) + "\r\n"), std::string::npos);
  // The home's zone here is Europe/Berlin, so the times are written as local times with that TZID.
  for (const char* line :
       {"DTSTAMP:", "SUMMARY:Review / plan\r\n", "DTSTART;TZID=Europe/Berlin:20250314T093000\r\n",
        "DTEND;TZID=Europe/Berlin:20250314T104500\r\n", "LOCATION:Room 4\r\n",
        // The zone's definition under the name the times give, as iCalendar requires.
        "BEGIN:VTIMEZONE\r\nTZID:Europe/Berlin\r\n", "TZOFFSETTO:+0200\r\n"})
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
  // Read back through events, the same event returns with the times as given and its calendar and
  // location.
  EXPECT_EQ(
      eventsIn(home, "2025-03-14T00:00", "2025-03-15T00:00"),
      json::parse(
          R"([{"title":"Review / plan","start":"2025-03-14T09:30","end":"2025-03-14T10:45","allDay":false,"calendar":"Work","location":"Room 4"}])"));
}

// For all-day events, the date is taken from the start text and an end that is not a date is
// accepted, yet the answer echoes both texts as given.
TEST(AddEvent, AllDayEndsOnItsStartDayWhateverTheEndText) {
  CalendarHome home("granted", "America/Los_Angeles");
  home.calendar("work", "Work");
  for (const char* end : {"not a date", "2025-03-20T10:00"}) {
    std::string out = add(home, description("Trip", "2025-03-14T15:00", end, true, {{"location", ""}}));
    EXPECT_EQ(out, std::string("{\"calendar\":\"Work\",\"start\":\"2025-03-14T15:00\",\"end\":\"") +
                       end + "\"}\n");
  }
  // Both adds landed as separate events, each spanning 14 March from 00:00 to 23:59.
  auto list = eventsIn(home, "2025-03-01T00:00", "2025-04-01T00:00");
  ASSERT_EQ(list.size(), 2u);
  for (auto& e : list) {
    EXPECT_EQ(e["start"], "2025-03-14T00:00");
    EXPECT_EQ(e["end"], "2025-03-14T23:59");
    EXPECT_EQ(e["allDay"], true);
    EXPECT_EQ(e["location"], "");  // an empty location sets none
  }
  std::string text = readFile(home.folder("work") + "/" + home.files("work")[0]);
  // In the file the day is a DATE value and DTEND is the following day, 20250315, as the end date
  // is exclusive in iCalendar.
  EXPECT_NE(text.find("DTSTART;VALUE=DATE:20250314\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("DTEND;VALUE=DATE:20250315\r\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("LOCATION"), std::string::npos);
}

// Both Work and WORK match "work"; a, the first folder, wins. The read-only Holidays matches by
// title yet is still no target.
TEST(AddEvent, ChoosesTheCalendarByWholeTitleIgnoringCase) {
  CalendarHome home;
  home.calendar("a", "Work");
  home.calendar("b", "WORK");
  home.calendar("c", "Holidays", true);
  home.calendar("d", "Straße");
  auto into = [&](const json& name) {
    json more = {{"calendar", name}};
    auto out = home.run(
        {"calendar", "add", description("x", "2025-03-14T09:00", "2025-03-14T10:00", false, more)});
    auto j = json::parse(out.out);
    // Returns the chosen calendar's title, or the error message when the add fails.
    return j.contains("calendar") ? j["calendar"].get<std::string>() : j["error"].get<std::string>();
  };
  EXPECT_EQ(into("work"), "Work");
  EXPECT_EQ(into("wOrK"), "Work");
  EXPECT_EQ(into("STRASSE"), "Straße");  // full case folding
  EXPECT_EQ(into(""), "Work");           // empty: as no name
  EXPECT_EQ(into(nullptr), "Work");
  EXPECT_EQ(into(" work"), "There is no calendar called \" work\" that Zuvo can add to.");
  EXPECT_EQ(into("Wor"), "There is no calendar called \"Wor\" that Zuvo can add to.");
  EXPECT_EQ(into("holidays"), "There is no calendar called \"holidays\" that Zuvo can add to.");
  EXPECT_EQ(home.files("c").size(), 0u);
}

// Each case passes every check before the one it fails, showing the order: access before JSON,
// then start, end, calendar name, and last the store's own refusals on saving.
TEST(AddEvent, ChecksInOrderAccessJsonStartEndCalendarSave) {
  CalendarHome home;
  home.calendar("work", "Work");
  home.calendar("ro", "Read only", true);
  home.setDefault("ro");
  // The end-before-start and read-only errors come from the store after a calendar was chosen, and
  // carry the prefix "The event couldn't be added: ".
  struct Case {
    std::string access, desc, message;
  } cases[] = {
      {"writeOnly", "Lunch at noon", "no-access"},
      {"denied", description("x", "bad", "bad"), "no-access"},
      {"granted", "Lunch at noon", "Not an event: Lunch at noon"},
      {"granted", description("x", "tomorrow", "later", false, {{"calendar", "nope"}}),
       "Not a date and time: tomorrow"},
      {"granted", description("x", "2025-03-14T09:00", "later", false, {{"calendar", "nope"}}),
       "Not a date and time: later"},
      {"granted",
       description("x", "2025-03-14T09:00", "2025-03-14T10:00", false, {{"calendar", "nope"}}),
       "There is no calendar called \"nope\" that Zuvo can add to."},
      {"granted",
       description("x", "2025-03-14T09:00", "2025-03-14T08:00", false, {{"calendar", "work"}}),
       "The event couldn't be added: The start date must be before the end date."},
      // The read-only default is chosen, and the store refuses it.
      {"granted", description("x", "2025-03-14T09:00", "2025-03-14T10:00"),
       "The event couldn't be added: The calendar \xE2\x80\x9CRead only\xE2\x80\x9D is read-only."},
  };
  for (auto& c : cases) {
    writeFile(home.privacyFile(), "calendars=" + c.access + "\n");
    EXPECT_EQ(home.error({"calendar", "add", c.desc}), c.message) << c.desc;
  }
  // No case reached a saved file in either calendar.
  EXPECT_EQ(home.files("work").size() + home.files("ro").size(), 0u);
}

// Every fault of a description, in the test's own process: operations_table_test.cpp.
TEST(NewEvent, AFaultyDescriptionEndsAddAndRemoveWithOneMessage) {
  CalendarHome home;
  home.calendar("work", "Work");
  for (std::string text : {
           std::string("Lunch at noon"),
           std::string("{\"title\":\"\xFF\",\"start\":\"2025-03-14T09:00\",\"end\":\"2025-03-14T10:00\","
                       "\"allDay\":false}"),
       }) {
    // The expected message shows the invalid byte 0xFF as U+FFFD, the three bytes EF BF BD in
    // UTF-8.
    std::string shown = text;
    if (size_t bad = shown.find('\xFF'); bad != std::string::npos) shown.replace(bad, 1, "\xEF\xBF\xBD");
    EXPECT_EQ(home.error({"calendar", "add", text}), "Not an event: " + shown);
    // remove parses the description the same way and fails with the same message.
    EXPECT_EQ(home.error({"calendar", "remove", text}), "Not an event: " + shown);
  }
  EXPECT_EQ(home.files("work").size(), 0u);
}

// The title matches under Unicode canonical equivalence but with case kept, and the start must be
// the same, so events at 09:00:30 or 09:01 stay; the description's end and calendar name restrict
// nothing.
TEST(RemoveEvent, RemovesEveryEventWithTheTitleAtThatMinute) {
  CalendarHome home;
  home.calendar("work", "Work");
  home.calendar("ro", "Fixed", true);
  std::string at9 = "DTSTART;TZID=Europe/Berlin:20250314T090000\nDURATION:PT1H\n";
  home.item("work", "a.ics", ics(vevent("a", "Caf\xC3\xA9", at9)));   // precomposed é
  home.item("work", "b.ics", ics(vevent("b", "Cafe\xCC\x81", at9)));  // e + combining accent
  home.item("work", "c.ics", ics(vevent("c", "caf\xC3\xA9", at9)));   // other case
  home.item("work", "e.ics",
            ics(vevent("e", "Caf\xC3\xA9", "DTSTART;TZID=Europe/Berlin:20250314T090100\n")));
  home.item("work", "f.ics",
            ics(vevent("f", "Caf\xC3\xA9", "DTSTART;TZID=Europe/Berlin:20250314T090030\n")));
  home.item("ro", "g.ics", ics(vevent("g", "Caf\xC3\xA9", at9)));  // refused, still counted
  // A trailing blank is a different title.
  EXPECT_EQ(home.run({"calendar", "remove",
                      description("Caf\xC3\xA9 ", "2025-03-14T09:00", "2025-03-14T10:00")})
                .out,
            "{\"removed\":0}\n");
  std::string desc =
      description("Caf\xC3\xA9", "2025-03-14T09:00", "2025-03-14T09:00", false, {{"calendar", "Other"}});
  // Three count: a and b, which are canonically equal, and g, whose read-only calendar keeps its
  // file; c differs in case.
  EXPECT_EQ(home.run({"calendar", "remove", desc}).out, "{\"removed\":3}\n");
  EXPECT_EQ(home.files("work"), (std::vector<std::string>{"c.ics", "e.ics", "f.ics"}));
  EXPECT_EQ(home.files("ro"), std::vector<std::string>{"g.ics"});
  EXPECT_EQ(
      home.run({"calendar", "remove", description("Nothing", "2025-03-14T09:00", "2025-03-14T10:00")})
          .out,
      "{\"removed\":0}\n");
}

// Unlike add, remove parses the end even for an all-day description, as the second error shows.
TEST(RemoveEvent, ChecksAccessJsonStartThenEnd) {
  CalendarHome home("writeOnly");
  home.calendar("work", "Work");
  EXPECT_EQ(home.error({"calendar", "remove", "not json"}), "no-access");
  writeFile(home.privacyFile(), "calendars=granted\n");
  EXPECT_EQ(home.error({"calendar", "remove", description("x", "bad", "worse")}),
            "Not a date and time: bad");
  EXPECT_EQ(home.error({"calendar", "remove", description("x", "2025-03-14T09:00", "worse", true)}),
            "Not a date and time: worse");
  // An end before the start is no error.
  EXPECT_EQ(
      home.run({"calendar", "remove", description("x", "2025-03-14T09:00", "2025-03-13T09:00")}).out,
      "{\"removed\":0}\n");
}

// A weekly series of four from 17 March at 09:00 whose 31 March occurrence is moved by an override
// to 1 April 15:00, so the four starts are 17 and 24 March, then 1 and 7 April.
TEST(RemoveEvent, OneOccurrenceOfASeriesGoesAndTheRestStays) {
  CalendarHome home;
  home.calendar("work", "Work");
  home.item(
      "work", "s.ics",
      ics(vevent(
              "s", "Weekly",
              "DTSTART;TZID=Europe/Berlin:20250317T090000\nDTEND;TZID=Europe/Berlin:20250317T093000\n",
              "RRULE:FREQ=WEEKLY;COUNT=4\n") +
          vevent("s", "Weekly",
                 "RECURRENCE-ID;TZID=Europe/Berlin:20250331T090000\n"
                 "DTSTART;TZID=Europe/Berlin:20250401T150000\nDTEND;TZID=Europe/"
                 "Berlin:20250401T153000\n")));
  auto starts = [&] {
    std::vector<std::string> out;
    for (auto& e : eventsIn(home, "2025-03-01T00:00", "2025-05-01T00:00")) out.push_back(e["start"]);
    return out;
  };
  ASSERT_EQ(starts(), (std::vector<std::string>{"2025-03-17T09:00", "2025-03-24T09:00",
                                                "2025-04-01T15:00", "2025-04-07T09:00"}));
  // A plain occurrence is removed by adding an EXDATE for its start to the series.
  EXPECT_EQ(
      home.run({"calendar", "remove", description("Weekly", "2025-03-24T09:00", "2025-03-24T09:30")})
          .out,
      "{\"removed\":1}\n");
  // The moved occurrence goes without its original time coming back.
  EXPECT_EQ(
      home.run({"calendar", "remove", description("Weekly", "2025-04-01T15:00", "2025-04-01T15:30")})
          .out,
      "{\"removed\":1}\n");
  // Only the untouched occurrences remain; 31 March 09:00 does not reappear.
  EXPECT_EQ(starts(), (std::vector<std::string>{"2025-03-17T09:00", "2025-04-07T09:00"}));
  std::string text = readFile(home.folder("work") + "/s.ics");
  EXPECT_NE(text.find("EXDATE;TZID=Europe/Berlin:20250324T090000"), std::string::npos) << text;
  // The moved occurrence is excluded at its original time, 31 March 09:00, and its override
  // component is removed.
  EXPECT_NE(text.find("EXDATE;TZID=Europe/Berlin:20250331T090000"), std::string::npos) << text;
  EXPECT_EQ(text.find("RECURRENCE-ID"), std::string::npos) << text;
}

// Command words are matched with case, and rows with a fixed count reject both missing and extra
// arguments.
TEST(CalendarRouting, WrongWordsOrCountsGiveTheUsageLine) {
  CalendarHome home;
  home.calendar("work", "Work");
  for (auto args : std::vector<std::vector<std::string>>{
           {"calendar"},
           {"calendar", "Status"},
           {"calendar", "list"},
           {"calendar", "events", "2025-03-14T00:00"},
           {"calendar", "events", "2025-03-14T00:00", "2025-03-15T00:00", "x"},
           {"calendar", "add"},
           {"calendar", "remove", "{}", "{}"},
           {"Calendar", "status"}}) {
    // rfind with position 0 is 0 only when the error starts with the usage prefix.
    EXPECT_EQ(home.error(args).rfind("usage: zuvo-system ", 0), 0u) << args.size();
  }
  // Rows without a count ignore what follows.
  EXPECT_EQ(home.answer({"calendar", "calendars", "extra"}).dump(),
            R"({"calendars":["Work"],"default":"Work"})");
}

// Names that are not UTF-8 are shown with U+FFFD: the Latin-1 folder name stands in for the
// missing displayname and, first in folder order, is the default.
TEST(Calendars, TitlesThatAreNotUtf8StillGiveALine) {
  CalendarHome home;
  home.calendar("caf\xE9", "");        // a Latin-1 folder name and no displayname
  home.calendar("work", "Work \xFF");  // a damaged displayname
  EXPECT_EQ(home.answer({"calendar", "calendars"}),
            nlohmann::json::parse("{\"calendars\":[\"caf\xEF\xBF\xBD\",\"Work "
                                  "\xEF\xBF\xBD\"],\"default\":\"caf\xEF\xBF\xBD\"}"));
  // The calendar is found by its shown title with U+FFFD, matched without case.
  EXPECT_EQ(add(home, description("x", "2025-03-14T09:00", "2025-03-14T10:00", false,
                                  {{"calendar", "work \xEF\xBF\xBD"}})),
            "{\"calendar\":\"Work "
            "\xEF\xBF\xBD\",\"start\":\"2025-03-14T09:00\",\"end\":\"2025-03-14T10:00\"}\n");
}
