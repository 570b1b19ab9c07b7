// The calendar operations of zuvo-system in the test's own process, on an in-memory store:
// each case is the exact line the operation writes, or the message it fails with.
#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "fake_store.h"
#include "in_process.h"
#include "process.h"
#include "system/calendar/calendar.h"
#include "system/calendar/local_date.h"

using namespace zuvo::system;
using namespace zuvo::test;
using nlohmann::json;

namespace {

// The same setup as the local-date tests: the member sets TZ before SetUp calls createLocalFormat,
// so every date text below is Berlin time.
class CalendarOperations : public testing::Test {
 protected:
  void SetUp() override { createLocalFormat(); }
  ScopedEnv zone{"TZ", "Europe/Berlin"};
};

// Turns a local text into an instant for expected values. A text that fails to read fails the test
// and yields 0, so the rest of the table still runs.
Instant at(const std::string& text) {
  auto instant = readLocalDate(text);
  EXPECT_TRUE(instant) << text;
  return instant.value_or(0);
}

// An event description; `more` adds or replaces keys, and a null value in it removes one.
std::string description(const std::string& title, const std::string& start, const std::string& end,
                        bool allDay = false, const json& more = json::object()) {
  json j = {{"title", title}, {"start", start}, {"end", end}, {"allDay", allDay}};
  // Each key of more overwrites the base key of the same name; a null value is written into the
  // JSON as null.
  for (auto& [key, value] : more.items()) j[key] = value;
  return j.dump();
}

// One calendar for fill: its title, and whether events may be saved into it.
struct Cal {
  std::string title;
  bool writable = true;
};

// Calendars with the ids c0, c1, ...; `defaultIndex` -1 for no default.
void fill(FakeCalendarStore& store, const std::vector<Cal>& cals, int defaultIndex = -1) {
  // Calendars are added in vector order, so index i gets the id ci and store order equals vector
  // order.
  for (size_t i = 0; i < cals.size(); ++i)
    store.addCalendar(cals[i].title, cals[i].writable, "c" + std::to_string(i));
  if (defaultIndex >= 0) store.defaultId = "c" + std::to_string(defaultIndex);
}

// The success line addEvent writes: the chosen calendar's title, plus the start and end texts
// exactly as given. The defaults are the times most cases use.
std::string added(const std::string& calendar, const std::string& start = "2025-03-14T09:00",
                  const std::string& end = "2025-03-14T10:00") {
  return R"({"calendar":")" + calendar + R"(","start":")" + start + R"(","end":")" + end + R"("})";
}

const char* kNoCalendar = "This Mac has no calendar Zuvo can add to.";

// The refusal for a calendar name, which quotes the name as received, spaces included.
std::string noCalendarCalled(const std::string& name) {
  return "There is no calendar called \"" + name + "\" that Zuvo can add to.";
}

}  // namespace

// Only writable calendars are listed. The default is the store's default id when one is set, even
// a read-only one; otherwise it is the first writable calendar, and "" when there is none.
TEST_F(CalendarOperations, CalendarsListsWritableTitlesInStoreOrderAndTheDefault) {
  struct Case {
    std::vector<Cal> cals;
    int defaultIndex;
    std::string line;
  } cases[] = {
      {{}, -1, R"({"calendars":[],"default":""})"},
      {{{"Holidays", false}}, -1, R"({"calendars":[],"default":""})"},
      {{{"Work"}, {"Home"}}, -1, R"({"calendars":["Work","Home"],"default":"Work"})"},
      {{{"Holidays", false}, {"Work"}, {"Home"}},
       -1,
       R"({"calendars":["Work","Home"],"default":"Work"})"},
      {{{"Work"}, {"Home"}}, 1, R"({"calendars":["Work","Home"],"default":"Home"})"},
      // A read-only default is reported, though not listed.
      {{{"Home"}, {"Holidays", false}}, 1, R"({"calendars":["Home"],"default":"Holidays"})"},
      // Equal titles are not merged.
      {{{"Work"}, {"Work"}}, -1, R"({"calendars":["Work","Work"],"default":"Work"})"},
  };
  for (const auto& c : cases) {
    FakeCalendarStore store;
    fill(store, c.cals, c.defaultIndex);
    EXPECT_EQ(runInProcess([&] { calendars(store); }).outcome(), c.line) << c.line;
  }
}

TEST_F(CalendarOperations, AddChoosesTheNamedWritableCalendarThenTheDefaultThenTheFirstWritable) {
  // Two writable calendars whose titles differ only in case, so a case-insensitive name picks
  // whichever comes first in store order.
  const std::vector<Cal> mixed = {{"Holidays", false}, {"Work"}, {"WORK"}, {"Home"}};
  struct Case {
    std::vector<Cal> cals;
    int defaultIndex;
    json name;  // absent when discarded
    std::string outcome, savedInto;
  } cases[] = {
      // A name: the first writable calendar whose whole title equals it ignoring case.
      {mixed, 3, "work", added("Work"), "c1"},
      {mixed, 3, "WORK", added("Work"), "c1"},
      {mixed, 3, "home", added("Home"), "c3"},
      {mixed, 3, "holidays", noCalendarCalled("holidays"), ""},
      {mixed, 3, " work", noCalendarCalled(" work"), ""},
      {mixed, 3, "Wor", noCalendarCalled("Wor"), ""},
      {mixed, 3, "Work calendar", noCalendarCalled("Work calendar"), ""},
      {{}, -1, "Work", noCalendarCalled("Work"), ""},
      // No name, null or an empty one: the default, whether or not it is writable.
      {mixed, 3, json(json::value_t::discarded), added("Home"), "c3"},
      {mixed, 3, nullptr, added("Home"), "c3"},
      {mixed, 3, "", added("Home"), "c3"},
      {mixed, 0, "",
       "The event couldn't be added: The calendar \xE2\x80\x9CHolidays\xE2\x80\x9D is read-only.", ""},
      // No default: the first writable calendar in store order.
      {mixed, -1, json(json::value_t::discarded), added("Work"), "c1"},
      {{{"Home"}, {"Work"}}, -1, "", added("Home"), "c0"},
      {{{"Holidays", false}}, -1, json(json::value_t::discarded), kNoCalendar, ""},
      {{}, -1, "", kNoCalendar, ""},
  };
  for (const auto& c : cases) {
    FakeCalendarStore store;
    fill(store, c.cals, c.defaultIndex);
    json more = json::object();
    // A discarded name leaves the calendar key out entirely. A missing, a null and an empty name
    // all fall back the same way.
    if (!c.name.is_discarded()) more["calendar"] = c.name;
    std::string desc = description("x", "2025-03-14T09:00", "2025-03-14T10:00", false, more);
    EXPECT_EQ(runInProcess([&] { addEvent(store, desc); }).outcome(), c.outcome) << desc;
    // A failed case must save nothing. A successful one must save exactly one event, into the
    // expected calendar id.
    if (c.savedInto.empty()) {
      EXPECT_TRUE(store.saved.empty()) << desc;
    } else {
      ASSERT_EQ(store.saved.size(), 1u) << desc;
      EXPECT_EQ(store.saved[0].calendarId, c.savedInto) << desc;
    }
  }
}

// The title is passed on untrimmed and unknown keys are ignored. An empty or null location becomes
// no location, and for all-day events the stored end is the start.
TEST_F(CalendarOperations, AddHandsTheStoreTheDescriptionAndEchoesItsTexts) {
  struct Case {
    std::string desc, outcome;
    Instant start, end;
    bool allDay;
    std::optional<std::string> location;
  } cases[] = {
      {description(" Standup ", "2025-03-14T09:30", "2025-03-14T10:45", false,
                   {{"location", "Room 4"}, {"extra", 1}}),
       added("Work", "2025-03-14T09:30", "2025-03-14T10:45"), at("2025-03-14T09:30"),
       at("2025-03-14T10:45"), false, "Room 4"},
      // All day: the end is the start, and the end text is echoed without being read.
      {description(" Standup ", "2025-03-14T00:00", "not a date", true),
       added("Work", "2025-03-14T00:00", "not a date"), at("2025-03-14T00:00"), at("2025-03-14T00:00"),
       true, std::nullopt},
      {description(" Standup ", "2025-03-14T15:00", "2025-03-20T10:00", true, {{"location", ""}}),
       added("Work", "2025-03-14T15:00", "2025-03-20T10:00"), at("2025-03-14T15:00"),
       at("2025-03-14T15:00"), true, std::nullopt},
      // An end equal to the start is no refusal.
      {description(" Standup ", "2025-03-14T09:30", "2025-03-14T09:30", false, {{"location", nullptr}}),
       added("Work", "2025-03-14T09:30", "2025-03-14T09:30"), at("2025-03-14T09:30"),
       at("2025-03-14T09:30"), false, std::nullopt},
  };
  for (const auto& c : cases) {
    FakeCalendarStore store;
    store.addCalendar("Work");
    EXPECT_EQ(runInProcess([&] { addEvent(store, c.desc); }).outcome(), c.outcome);
    ASSERT_EQ(store.saved.size(), 1u) << c.desc;
    const auto& s = store.saved[0];
    EXPECT_EQ(s.title, " Standup ");
    EXPECT_EQ(s.start, c.start) << c.desc;
    EXPECT_EQ(s.end, c.end) << c.desc;
    EXPECT_EQ(s.allDay, c.allDay) << c.desc;
    EXPECT_EQ(s.location, c.location) << c.desc;
  }
}

// The checks run in order: JSON shape, start text, end text, calendar name, then the store's save.
// The first failure decides the message.
TEST_F(CalendarOperations, AddChecksJsonStartEndCalendarThenTheSaveAndSavesNothingOnFailure) {
  struct Case {
    std::string desc;
    std::optional<std::string> refusal;
    std::string message;
  } cases[] = {
      {"Lunch at noon", std::nullopt, "Not an event: Lunch at noon"},
      {description("x", "tomorrow", "later", false, {{"calendar", "nope"}}), std::nullopt,
       "Not a date and time: tomorrow"},
      {description("x", "2025-03-14T09:00", "later", false, {{"calendar", "nope"}}), std::nullopt,
       "Not a date and time: later"},
      {description("x", "2025-03-14T09:00", "2025-03-14T10:00", false, {{"calendar", "nope"}}),
       "Disk full", noCalendarCalled("nope")},
      // The end before the start is left to the store, which refuses it.
      {description("x", "2025-03-14T09:00", "2025-03-14T08:59"), std::nullopt,
       "The event couldn't be added: The start date must be before the end date."},
      // The store's own words follow the fixed text unchanged.
      {description("x", "2025-03-14T09:00", "2025-03-14T10:00"),
       "Zuvo couldn't write to the calendar: No space.",
       "The event couldn't be added: Zuvo couldn't write to the calendar: No space."},
      {description("x", "2025-03-14T09:00", "2025-03-14T10:00"), "", "The event couldn't be added: "},
      // Dates the store can't keep are no dates.
      {description("x", "0001-01-01T00:00", "2025-03-14T10:00"), std::nullopt,
       "Not a date and time: 0001-01-01T00:00"},
  };
  for (const auto& c : cases) {
    FakeCalendarStore store;
    store.addCalendar("Work");
    // A set refusal makes the store reject saves with that text. In the "Disk full" case the name
    // check fails first, so the store's words never appear.
    store.refuseSaves = c.refusal;
    EXPECT_EQ(runInProcess([&] { addEvent(store, c.desc); }).outcome(), c.message) << c.desc;
    EXPECT_TRUE(store.saved.empty()) << c.desc;
    // Nothing may reach the store's items on any failure, including a refusal by the store itself.
    EXPECT_EQ(store.items(), std::vector<std::string>{}) << c.desc;
  }
}

TEST_F(CalendarOperations, EveryFaultOfTheDescriptionGivesOneMessageForAddAndRemove) {
  // The UTF-8 encoding of U+FFFD, which replaces an invalid byte when the description is echoed
  // back in the message.
  const std::string shownBadByte = "\xEF\xBF\xBD";
  struct Case {
    std::string text, shown;
  } cases[] = {
      {"Lunch at noon", ""},
      {"[]", ""},
      {"\"text\"", ""},
      {"", ""},
      {R"({"title":"x","start":"2025-03-14T09:00","end":"2025-03-14T10:00","allDay":"false"})", ""},
      {R"({"title":"x","start":"2025-03-14T09:00","end":"2025-03-14T10:00","allDay":0})", ""},
      {R"({"title":"x","start":"2025-03-14T09:00","allDay":true})", ""},
      {R"({"title":"x","start":"2025-03-14T09:00","end":"2025-03-14T10:00","AllDay":false})", ""},
      {R"({"title":null,"start":"2025-03-14T09:00","end":"2025-03-14T10:00","allDay":false})", ""},
      {R"({"title":"x","start":"2025-03-14T09:00","end":"2025-03-14T10:00","allDay":false,"calendar":7})",
       ""},
      {R"({"title":"x","start":"2025-03-14T09:00","end":"2025-03-14T10:00","allDay":false,"location":[]})",
       ""},
      {R"({"title":"x","start":"2025-03-14T09:00","end":"2025-03-14T10:00","allDay":false} trailing)",
       ""},
      {"{\"title\":\"\xFF\",\"start\":\"2025-03-14T09:00\",\"end\":\"2025-03-14T10:00\",\"allDay\":"
       "false}",
       "{\"title\":\"" + shownBadByte +
           "\",\"start\":\"2025-03-14T09:00\",\"end\":\"2025-03-14T10:00\",\"allDay\":false}"},
      {description(std::string("Lunch\0 NOT THIS ONE", 19), "2025-03-14T12:00", "2025-03-14T12:00"), ""},
      {description("Lunch", "2025-03-14T12:00", "2025-03-14T12:00", false,
                   {{"location", std::string("Room\0", 5)}}),
       ""},
  };
  for (const auto& c : cases) {
    // The message echoes the text as received, unless the case gives a shown form in which the bad
    // byte is replaced.
    std::string message = "Not an event: " + (c.shown.empty() ? c.text : c.shown);
    FakeCalendarStore store;
    store.addCalendar("Work");
    store.addEvent("lunch", "Lunch", at("2025-03-14T12:00"), at("2025-03-14T13:00"), "Work");
    EXPECT_EQ(runInProcess([&] { addEvent(store, c.text); }).outcome(), message);
    EXPECT_EQ(runInProcess([&] { removeEvent(store, c.text); }).outcome(), message);
    // A malformed description must fail before any store call: no window is asked for, and nothing
    // is saved or removed.
    EXPECT_TRUE(store.windows.empty() && store.saved.empty() && store.removed.empty()) << c.text;
  }
  // What is read: the four required keys, null for an optional one, other keys ignored.
  for (
      std::string text : {
          // Key order does not matter, null optional keys are accepted and unknown keys such as
          // notes are ignored. Each text both adds one event and removes it again.
          std::string(
              R"({"title":"x","start":"2025-03-14T09:00","end":"2025-03-14T10:00","allDay":false})"),
          std::string(
              R"({"allDay":false,"end":"2025-03-14T10:00","start":"2025-03-14T09:00","title":"x","calendar":null,"location":null,"notes":[1]})"),
      }) {
    FakeCalendarStore store;
    store.addCalendar("Work");
    EXPECT_EQ(runInProcess([&] { addEvent(store, text); }).outcome(), added("Work")) << text;
    EXPECT_EQ(runInProcess([&] { removeEvent(store, text); }).outcome(), R"({"removed":1})") << text;
  }
}

// Remove matches every event whose title equals the description's exactly, case and spaces
// included, and whose start equals the described instant to the second. End, all-day and calendar
// are not compared.
TEST_F(CalendarOperations, RemoveTakesEveryEventWithTheWholeTitleStartingAtThatInstant) {
  // Store order on purpose not time order; "ro" is read-only and keeps its events.
  auto fillStore = [](FakeCalendarStore& store) {
    store.addCalendar("Work", true, "work");
    store.addCalendar("Fixed", false, "ro");
    Instant nine = at("2025-03-14T09:00"), ten = at("2025-03-14T10:00");
    // Starts one minute after nine, so only a 09:01 description matches it.
    store.addEvent("next-minute", "Lunch", nine + 60, ten, "work");
    store.addEvent("a", "Lunch", nine, ten, "work");
    store.addEvent("lower", "lunch", nine, ten, "work");
    store.addEvent("blank", "Lunch ", nine, ten, "work");
    // Thirty seconds past nine is no described minute's start, so no case removes this event.
    store.addEvent("seconds", "Lunch", nine + 30, ten, "work");
    store.addEvent("read-only", "Lunch", nine, ten, "ro");
    // A missing title is distinct from an empty one: the empty-title description removes only the
    // event titled "".
    store.addEvent("untitled", std::nullopt, nine, ten, "work");
    store.addEvent("empty", "", nine, ten, "work");
    store.addEvent("earlier", "Lunch", nine - 60, ten, "work");
    // An event with no calendar still matches and is removed.
    store.addEvent("b", "Lunch", nine, nine, "");  // no calendar
  };
  struct Case {
    std::string desc, line;
    std::vector<std::string> removed;
  } cases[] = {
      // Both duplicates go; the read-only one is refused and still counted.
      {description("Lunch", "2025-03-14T09:00", "2025-03-14T10:00"),
       R"({"removed":3})",
       {"a", "read-only", "b"}},
      {description("Lunch", "2025-03-14T09:00", "2025-03-14T09:00", true, {{"calendar", "Other"}}),
       R"({"removed":3})",
       {"a", "read-only", "b"}},
      {description("lunch", "2025-03-14T09:00", "2025-03-14T10:00"), R"({"removed":1})", {"lower"}},
      {description("Lunch ", "2025-03-14T09:00", "2025-03-14T10:00"), R"({"removed":1})", {"blank"}},
      {description("Lunch", "2025-03-14T09:01", "2025-03-14T10:00"),
       R"({"removed":1})",
       {"next-minute"}},
      {description("Lunch", "2025-03-14T08:59", "2025-03-14T10:00"), R"({"removed":1})", {"earlier"}},
      // An empty title matches an empty title, never a missing one.
      {description("", "2025-03-14T09:00", "2025-03-14T10:00"), R"({"removed":1})", {"empty"}},
      {description("Lunch", "2025-03-14T09:02", "2025-03-14T10:00"), R"({"removed":0})", {}},
      {description("Dinner", "2025-03-14T09:00", "2025-03-14T10:00"), R"({"removed":0})", {}},
  };
  for (const auto& c : cases) {
    FakeCalendarStore store;
    fillStore(store);
    auto before = store.items();
    EXPECT_EQ(runInProcess([&] { removeEvent(store, c.desc); }).outcome(), c.line) << c.desc;
    EXPECT_EQ(store.removed, c.removed) << c.desc;
    // What went is what was asked, less what the store refused.
    std::vector<std::string> left;
    // The expected survivors: everything not listed as removed, plus the read-only event, which
    // the store was asked to remove but kept.
    for (auto& item : before)
      if (item == "read-only" || std::find(c.removed.begin(), c.removed.end(), item) == c.removed.end())
        left.push_back(item);
    EXPECT_EQ(store.items(), left) << c.desc;
  }
}

// The store is asked for events from one minute before the start to one minute after the end, with
// the end not checked against the start. The repeated 02:30 in October is read as its first pass.
TEST_F(CalendarOperations, RemoveSearchesAMinuteEitherSideOfTheDescriptionsTimes) {
  struct Case {
    std::string start, end;
  } cases[] = {
      {"2025-03-14T09:00", "2025-03-14T10:00"},
      {"2025-03-14T09:00", "2025-03-14T09:00"},
      {"2025-03-14T09:00", "2025-03-13T09:00"},  // the end before the start goes as it is
      {"2025-10-26T02:30", "2025-10-26T03:00"},
  };
  for (const auto& c : cases) {
    FakeCalendarStore store;
    EXPECT_EQ(runInProcess([&] { removeEvent(store, description("x", c.start, c.end)); }).outcome(),
              R"({"removed":0})");
    EXPECT_EQ(store.windows,
              (std::vector<std::pair<Instant, Instant>>{{at(c.start) - 60, at(c.end) + 60}}))
        << c.start << " " << c.end;
  }
}

// Start is read before end, and end is read even for all-day descriptions. On either failure the
// store is never asked, and event x stays in place.
TEST_F(CalendarOperations, RemoveReadsStartThenEndBeforeAskingTheStore) {
  struct Case {
    std::string desc, message;
  } cases[] = {
      {description("x", "bad", "worse"), "Not a date and time: bad"},
      {description("x", "2025-03-14T09:00", "worse"), "Not a date and time: worse"},
      // The end is read even for an all-day description.
      {description("x", "2025-03-14T09:00", "worse", true), "Not a date and time: worse"},
      {description("x", "2025-03-14T09:00:00", "2025-03-14T10:00"),
       "Not a date and time: 2025-03-14T09:00:00"},
  };
  for (const auto& c : cases) {
    FakeCalendarStore store;
    store.addCalendar("Work");
    store.addEvent("x", "x", at("2025-03-14T09:00"), at("2025-03-14T10:00"), "Work");
    EXPECT_EQ(runInProcess([&] { removeEvent(store, c.desc); }).outcome(), c.message) << c.desc;
    EXPECT_TRUE(store.windows.empty()) << c.desc;
    EXPECT_EQ(store.items(), std::vector<std::string>{"x"});
  }
}

// Each event becomes six keys: title, start, end, allDay, calendar title and location. Seconds are
// dropped, a missing title, calendar or location becomes "", and read-only calendars are included.
TEST_F(CalendarOperations, EventsWritesSixKeysToTheMinuteWithEmptyTextsForWhatIsMissing) {
  FakeCalendarStore store;
  store.addCalendar("Work", true, "work");
  store.addCalendar("Holidays", false, "ro");
  // Starting 45 s past 12:30 still prints 12:30, which shows the cut to the minute.
  store.addEvent("a", "Lunch", at("2025-03-14T12:30") + 45, at("2025-03-14T13:15") + 10, "work",
                 "Caf\xC3\xA9");
  store.addEvent("b", std::nullopt, at("2025-03-14T15:00"), at("2025-03-14T16:00"));
  store.addEvent("c", "Pi day", at("2025-03-14T00:00"), at("2025-03-14T23:59") + 59, "ro", std::nullopt,
                 true);
  // Starts a minute after the window's end, so it is left out of the output.
  store.addEvent("outside", "Later", at("2025-03-15T00:01"), at("2025-03-15T01:00"), "work");
  EXPECT_EQ(
      runInProcess([&] { events(store, "2025-03-14T00:00", "2025-03-15T00:00"); }).outcome(),
      R"({"events":[{"title":"Pi day","start":"2025-03-14T00:00","end":"2025-03-14T23:59","allDay":true,"calendar":"Holidays","location":""},)"
      R"({"title":"Lunch","start":"2025-03-14T12:30","end":"2025-03-14T13:15","allDay":false,"calendar":"Work","location":"Café"},)"
      R"({"title":"","start":"2025-03-14T15:00","end":"2025-03-14T16:00","allDay":false,"calendar":"","location":""}]})");
  // The window goes to the store once, as the two instants read from the texts.
  EXPECT_EQ(
      store.windows,
      (std::vector<std::pair<Instant, Instant>>{{at("2025-03-14T00:00"), at("2025-03-15T00:00")}}));
  // A window with no events gives an empty array, not a missing key.
  EXPECT_EQ(runInProcess([&] { events(store, "2025-03-16T00:00", "2025-03-17T00:00"); }).outcome(),
            R"({"events":[]})");
}

TEST_F(CalendarOperations, EventsKeepsTheHundredEarliestInStartOrderWithEqualStartsInStoreOrder) {
  Instant base = at("2025-03-01T00:00");
  struct Case {
    int count;
    int pairs;      // the first `pairs` starts are each held by two events
    bool asStored;  // the store neither sorts nor cuts
  } cases[] = {{150, 0, false}, {101, 0, false}, {100, 0, false}, {99, 0, false},  {150, 60, false},
               {3, 3, false},   {150, 0, true},  {101, 0, true},  {150, 60, true}, {3, 3, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.count << " events, " << c.pairs << " pairs"
                                    << (c.asStored ? ", as stored" : ""));
    FakeCalendarStore store;
    // With earliestAsStored the fake returns events in insertion order and uncut, so the operation
    // itself must do the sorting and the cut.
    store.earliestAsStored = c.asStored;
    store.addCalendar("Work");
    // Store order is neither time order nor its reverse: i * 7 mod count (count not a multiple of 7).
    std::vector<std::pair<Instant, std::string>> expected;
    for (int k = 0; k < c.count; ++k) {
      // 7 is coprime to each count used, so k*7 mod count visits every index once. With 150
      // events, store order begins e0, e7, e14.
      int i = (k * 7) % c.count;
      // Minutes apart, and seconds inside the minute order too: two events share a minute.
      Instant start = base + i / 2 * 60 + (i % 2) * 20;
      store.addEvent("e" + std::to_string(i), "e" + std::to_string(i), start, start + 600, "Work");
    }
    // Twins are added after all the e events and in falling order. It is the tie rule, not
    // insertion order among the twins, that must place each twin right after its e.
    for (int i = c.pairs - 1; i >= 0; --i) {
      Instant start = base + i / 2 * 60 + (i % 2) * 20;
      store.addEvent("twin" + std::to_string(i), "twin" + std::to_string(i), start, start + 600, "Work");
    }
    // Expected: start order; at an equal start, the one stored first (e<i> before twin<i>).
    for (int i = 0; i < c.count; ++i) {
      expected.emplace_back(base + i / 2 * 60 + (i % 2) * 20, "e" + std::to_string(i));
      if (i < c.pairs)
        expected.emplace_back(base + i / 2 * 60 + (i % 2) * 20, "twin" + std::to_string(i));
    }
    // With 150 events and 60 twins the expected list is 210 long before it is cut to the first
    // 100.
    if (expected.size() > 100) expected.resize(100);
    auto r = runInProcess([&] { events(store, "2025-02-01T00:00", "2025-04-01T00:00"); });
    auto list = json::parse(r.outcome())["events"];
    ASSERT_EQ(list.size(), expected.size());
    for (size_t k = 0; k < expected.size(); ++k) {
      EXPECT_EQ(list[k]["title"], expected[k].second) << k;
      EXPECT_EQ(list[k]["start"], localText(expected[k].first)) << k;
    }
    // The store gets exactly one request, and its limit is 100.
    EXPECT_EQ(store.limits, std::vector<std::size_t>{100});
  }
}

// From is checked before to, and the first bad one is named as received, with an invalid byte
// shown as U+FFFD. After such a failure the store is never asked.
TEST_F(CalendarOperations, EventsNamesTheFirstBadTextAsReceivedAndAsksTheStoreNothing) {
  struct Case {
    std::string from, to, message;
  } cases[] = {
      {"tomorrow", "2025-03-15T00:00", "Not a date and time: tomorrow"},
      {"tomorrow", "later", "Not a date and time: tomorrow"},
      {"2025-03-14T00:00", "later", "Not a date and time: later"},
      {"", "2025-03-15T00:00", "Not a date and time: "},
      {"2025-03-14T00:00", " 2025-03-15T00:00", "Not a date and time:  2025-03-15T00:00"},
      {"2025-03-14T09:3\xFF", "x", "Not a date and time: 2025-03-14T09:3\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    FakeCalendarStore store;
    store.addCalendar("Work");
    EXPECT_EQ(runInProcess([&] { events(store, c.from, c.to); }).outcome(), c.message) << c.from;
    EXPECT_TRUE(store.windows.empty()) << c.from;
  }
  // A window that ends before it starts goes to the store as it is.
  FakeCalendarStore store;
  // A reversed window is not refused: the store receives it unchanged, and the answer is an empty
  // list.
  EXPECT_EQ(runInProcess([&] { events(store, "2025-03-15T00:00", "2025-03-14T00:00"); }).outcome(),
            R"({"events":[]})");
  EXPECT_EQ(
      store.windows,
      (std::vector<std::pair<Instant, Instant>>{{at("2025-03-15T00:00"), at("2025-03-14T00:00")}}));
}
