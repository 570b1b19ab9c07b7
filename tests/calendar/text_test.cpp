// Texts and dates go into the store and come back exactly; removal takes exactly the
// component it matched, and only what is still there as it was matched.
#include <sys/stat.h>
#include <unistd.h>
#include <filesystem>
#include <set>

#include "calendar_fixture.h"

using namespace zuvo::test;
using nlohmann::json;

namespace {

// Returns only the "events" array of the store's answer for the window, so callers can count and
// index the listed events directly.
json eventsIn(const CalendarHome& home, const std::string& from, const std::string& to) {
  return home.answer({"calendar", "events", from, to})["events"];
}

// Expects the folder to hold exactly one file and returns its contents, or an empty string when it
// holds none, so it can be streamed into a failure message without indexing an empty list.
std::string onlyFile(const CalendarHome& home, const std::string& folder) {
  auto files = home.files(folder);
  EXPECT_EQ(files.size(), 1u);
  return files.empty() ? "" : readFile(home.folder(folder) + "/" + files[0]);
}

}  // namespace

TEST(CalendarText, AddedTitlesAndLocationsComeBackByteForByteAndRemoveByTheSameText) {
  // The texts cover blanks at both ends, tabs, the empty text, a newline, the characters iCalendar
  // escapes (semicolon, comma, backslash), blanks alone, and a 156-character text long enough to
  // be folded, with runs of blanks where the folds can fall.
  const std::string texts[] = {" Standup ",
                               "\tTabbed\t",
                               "",
                               "Two\nlines",
                               "a;b,c\\d",
                               "  ",
                               std::string(70, 'x') + "   folded   " + std::string(70, ' ') + "end "};
  for (const std::string& text : texts) {
    // A fresh home for each text, so an event left over from one text can never be matched by the
    // next.
    CalendarHome home;
    home.calendar("work", "Work");
    std::string desc =
        description(text, "2025-03-14T09:00", "2025-03-14T10:00", false, {{"location", text}});
    // Streaming json(text) prints the text JSON-escaped, so tabs, newlines and trailing blanks are
    // visible when this fails.
    ASSERT_EQ(home.run({"calendar", "add", desc}).status, 0) << json(text);
    auto list = eventsIn(home, "2025-03-14T00:00", "2025-03-15T00:00");
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]["title"], text);
    EXPECT_EQ(list[0]["location"], text);
    // A title that differs only by a trailing blank is another title.
    EXPECT_EQ(home.answer({"calendar", "remove",
                           description(text + " ", "2025-03-14T09:00", "2025-03-14T10:00")}),
              json::parse(R"({"removed":0})"));
    // Only the exact description removes the event, and exactly one of it.
    EXPECT_EQ(home.answer({"calendar", "remove", desc}), json::parse(R"({"removed":1})")) << json(text);
    // Removing a file's only event removes the file too.
    EXPECT_TRUE(home.files("work").empty());
  }
}

TEST(CalendarText, SummariesWrittenByOthersReadAsTheyStand) {
  CalendarHome home;
  home.calendar("work", "Work");
  // As khal or a server writes them: blanks kept, folded lines, an empty SUMMARY.
  // An alarm before the texts, as some servers order them.
  home.item("work", "a.ics",
            ics("BEGIN:VEVENT\nUID:a\nDTSTAMP:20250101T000000Z\n"
                "BEGIN:VALARM\nACTION:DISPLAY\nDESCRIPTION:x\nTRIGGER:-PT5M\nEND:VALARM\n"
                "SUMMARY: Standup \nDTSTART:20250314T080000Z\nDTEND:20250314T083000Z\n"
                "LOCATION:\tRoom 4 \nEND:VEVENT\n"));
  home.item("work", "b.ics",
            ics("BEGIN:VEVENT\nUID:b\nDTSTAMP:20250101T000000Z\nSUMMARY:Long title fol\n ded \n"
                "DTSTART:20250314T090000Z\nEND:VEVENT\n"));
  // Event c has a SUMMARY line with nothing after it; d, on the next line, has no SUMMARY at all.
  home.item("work", "c.ics", ics(vevent("c", "", "DTSTART:20250314T100000Z\n", "SUMMARY:\n")));
  home.item("work", "d.ics", ics(vevent("d", "", "DTSTART:20250314T110000Z\n")));
  auto list = eventsIn(home, "2025-03-14T00:00", "2025-03-15T00:00");
  // The checks below rely on start order: a at 08:00, b at 09:00, c at 10:00 and d at 11:00 UTC.
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[0]["title"], " Standup ");
  EXPECT_EQ(list[0]["location"], "\tRoom 4 ");
  EXPECT_EQ(list[1]["title"], "Long title folded ");
  EXPECT_EQ(list[2]["title"], "");  // an empty title is a title
  EXPECT_EQ(list[3]["title"], "");  // no SUMMARY at all lists as empty, but matches nothing
  // Local times in Berlin are an hour ahead of the files' UTC times.
  EXPECT_EQ(home.answer({"calendar", "remove", description("", "2025-03-14T12:00", "2025-03-14T12:00")}),
            json::parse(R"({"removed":0})"));
  // 11:00 in Berlin is 10:00 UTC, event c with its empty SUMMARY, so one is removed; the 12:00
  // attempt above aimed at d and found nothing to match.
  EXPECT_EQ(home.answer({"calendar", "remove", description("", "2025-03-14T11:00", "2025-03-14T11:00")}),
            json::parse(R"({"removed":1})"));
  // Event a reads back as 09:00 Berlin; without its blanks the title is another title and removes
  // nothing.
  EXPECT_EQ(home.answer(
                {"calendar", "remove", description("Standup", "2025-03-14T09:00", "2025-03-14T09:00")}),
            json::parse(R"({"removed":0})"));
  EXPECT_EQ(home.answer({"calendar", "remove",
                         description(" Standup ", "2025-03-14T09:00", "2025-03-14T09:00")}),
            json::parse(R"({"removed":1})"));
}

TEST(CalendarText, ACarriageReturnTheFileCannotHoldIsRefusedNotDropped) {
  CalendarHome home;
  home.calendar("work", "Work");
  // A trailing carriage return, a lone one inside, and one paired with a newline: each is refused
  // with the same message, as a title and as a location.
  for (const char* text : {"Standup\r", "A\rB", "A\r\nB"}) {
    EXPECT_EQ(home.error({"calendar", "add", description(text, "2025-03-14T09:00", "2025-03-14T10:00")}),
              "The event couldn't be added: Calendar text can't hold a carriage return.");
    EXPECT_EQ(home.error({"calendar", "add",
                          description("x", "2025-03-14T09:00", "2025-03-14T10:00", false,
                                      {{"location", text}})}),
              "The event couldn't be added: Calendar text can't hold a carriage return.");
  }
  // A refused add leaves no file behind.
  EXPECT_TRUE(home.files("work").empty());
}

TEST(CalendarText, ANulCharacterMakesTheDescriptionNoEvent) {
  CalendarHome home;
  home.calendar("work", "Work");
  home.calendar("zother", "Other");
  home.item("work", "a.ics", ics(vevent("a", "Lunch", "DTSTART:20250314T110000Z\n")));
  // Built as a one-character string, because a NUL inside a string literal would end the text
  // there.
  std::string nul(1, '\0');
  // The NUL goes into the title, the start, the calendar name and the location in turn; the text
  // before the NUL in the title would match Lunch at 12:00 Berlin, so reading only up to the NUL
  // would remove it.
  const std::string descs[] = {
      description("Lunch" + nul + " NOT THIS ONE", "2025-03-14T12:00", "2025-03-14T12:00"),
      description("Lunch", "2025-03-14T12:00" + nul, "2025-03-14T12:00"),
      description("Lunch", "2025-03-14T12:00", "2025-03-14T12:00", false,
                  {{"calendar", "Work" + nul + "xyz"}}),
      description("Lunch", "2025-03-14T12:00", "2025-03-14T12:00", false, {{"location", "Room" + nul}}),
  };
  for (const std::string& desc : descs) {
    // The error message repeats the whole description, NUL included.
    EXPECT_EQ(home.error({"calendar", "remove", desc}), "Not an event: " + desc);
    EXPECT_EQ(home.error({"calendar", "add", desc}), "Not an event: " + desc);
  }
  // Lunch survives every remove, and no add reaches either calendar; the second calendar gives a
  // misread add somewhere else to land.
  EXPECT_EQ(home.files("work"), std::vector<std::string>{"a.ics"});
  EXPECT_TRUE(home.files("zother").empty());
}

TEST(CalendarText, UnitSeparatorsInFolderNamesAndUidsDoNotConfuseRemoval) {
  CalendarHome home;
  std::string folder = "wo\x1frk";
  home.calendar(folder, "Work");
  // The literal is split after the last separator because "d" is a hex digit and would otherwise
  // be read as part of the escape.
  home.item(folder, "a.ics",
            ics(vevent("u\x1fi\x1f"
                       "d",
                       "Lunch", "DTSTART:20250314T110000Z\n")));
  // The one event is still found and removed despite the separators in its folder name and UID.
  EXPECT_EQ(
      home.answer({"calendar", "remove", description("Lunch", "2025-03-14T12:00", "2025-03-14T12:00")}),
      json::parse(R"({"removed":1})"));
  EXPECT_TRUE(home.files(folder).empty());
}

TEST(CalendarRemove, TakesOutExactlyTheMatchedComponentAndKeepsTheRest) {
  CalendarHome home;
  home.calendar("work", "Work");
  // 08:00 to 09:00 UTC, which reads back as 09:00 to 10:00 in Berlin, the times the remove below
  // uses.
  std::string times = "DTSTART:20250314T080000Z\nDTEND:20250314T090000Z\n";
  // Two events sharing one UID, and two without any: the order in the file must not decide.
  home.item("work", "same-uid.ics",
            ics(vevent("dup", "Delete me", times) + vevent("dup", "Keep me", times)));
  // In this file the event to delete comes second; in the file above it comes first.
  home.item("work", "no-uid.ics",
            ics("BEGIN:VEVENT\nSUMMARY:Keep me too\n" + times +
                "END:VEVENT\nBEGIN:VEVENT\nSUMMARY:Delete me\n" + times + "END:VEVENT\n"));
  // An event and a to-do in one file: only the event may go.
  home.item("work", "todo.ics",
            ics(vevent("t", "Delete me", times) +
                "BEGIN:VTODO\nUID:todo\nDTSTAMP:20250101T000000Z\nSUMMARY:Buy milk\nEND:VTODO\n"));
  // One component from each of the three files.
  EXPECT_EQ(home.answer({"calendar", "remove",
                         description("Delete me", "2025-03-14T09:00", "2025-03-14T10:00")}),
            json::parse(R"({"removed":3})"));
  auto list = eventsIn(home, "2025-03-14T00:00", "2025-03-15T00:00");
  ASSERT_EQ(list.size(), 2u);
  std::set<std::string> titles{list[0]["title"], list[1]["title"]};
  EXPECT_EQ(titles, (std::set<std::string>{"Keep me", "Keep me too"}));
  // The to-do is written back with CRLF line ends and no VEVENT; every file still holds a
  // component, so all three remain.
  std::string todo = readFile(home.folder("work") + "/todo.ics");
  EXPECT_NE(todo.find("SUMMARY:Buy milk\r\n"), std::string::npos) << todo;
  EXPECT_EQ(todo.find("BEGIN:VEVENT"), std::string::npos) << todo;
  EXPECT_EQ(home.files("work"), (std::vector<std::string>{"no-uid.ics", "same-uid.ics", "todo.ics"}));
}

TEST(CalendarDates, EveryAcceptedDateRoundTripsOrIsRefused) {
  // The last zone is a POSIX TZ string for a fixed offset 5:30 east of UTC.
  for (const char* zone : {"Europe/Berlin", "America/Los_Angeles", "UTC", "<+0530>-5:30"}) {
    CalendarHome home("granted", zone);
    home.calendar("work", "Work");
    // Starts reaching from year 1 to 9999, with some near 3000 and 3001; each must either be
    // refused or round-trip exactly.
    for (const char* start : {"0002-01-01T00:00", "1000-06-15T12:00", "2999-12-31T23:59",
                              "3000-12-31T22:00", "3001-01-01T00:00", "9999-12-31T23:59",
                              "0001-01-01T00:00", "0001-01-02T12:00", "3000-12-29T12:00"}) {
      for (bool allDay : {false, true}) {
        std::string desc = description("Far", start, start, allDay);
        auto added = home.run({"calendar", "add", desc});
        // A refused date answers on stdout with a JSON error naming the start, and that date is
        // skipped.
        if (added.status != 0) {
          EXPECT_EQ(added.out,
                    json({{"error", std::string("Not a date and time: ") + start}}).dump() + "\n")
              << zone << " " << start;
          continue;
        }
        // Removal finds it only when it reads back at exactly that instant (an all-day
        // event at the start of its day).
        std::string at = allDay ? std::string(start).substr(0, 11) + "00:00" : start;
        EXPECT_EQ(home.answer({"calendar", "remove", description("Far", at, at, allDay)}),
                  json::parse(R"({"removed":1})"))
            << zone << " " << start << " " << allDay << "\n"
            << onlyFile(home, "work");
        // A removed event takes its file with it, so the next start begins with an empty folder.
        EXPECT_TRUE(home.files("work").empty()) << zone << " " << start;
      }
    }
  }
}

// Reading a FIFO blocks until a writer appears and /dev/zero never ends, so each of these would
// hang a store that simply read them.
TEST(CalendarFiles, FifosAndDevicesWhereFilesBelongGiveAnAnswerNotAHang) {
  CalendarHome home;
  // Empty titles, so the listing must fall back to the folder names.
  home.calendar("work", "");
  home.calendar("zero", "");
  ASSERT_EQ(mkfifo((home.folder("work") + "/displayname").c_str(), 0600), 0);
  ASSERT_EQ(mkfifo((home.root() + "/.default").c_str(), 0600), 0);
  ASSERT_EQ(symlink("/dev/zero", (home.folder("zero") + "/displayname").c_str()), 0);
  // An event file that is a FIFO is no event.
  ASSERT_EQ(mkfifo((home.folder("work") + "/pipe.ics").c_str(), 0600), 0);
  // Titles fall back to the folder names; no default is named.
  EXPECT_EQ(home.answer({"calendar", "calendars"}),
            json::parse(R"({"calendars":["work","zero"],"default":"work"})"));
  // pipe.ics is not listed as an event.
  EXPECT_EQ(eventsIn(home, "2025-03-14T00:00", "2025-03-15T00:00"), json::array());
  // Adding still works with the default file being a FIFO, and the new event is then listed.
  EXPECT_EQ(
      home.run({"calendar", "add", description("x", "2025-03-14T09:00", "2025-03-14T10:00")}).status, 0);
  EXPECT_EQ(eventsIn(home, "2025-03-14T00:00", "2025-03-15T00:00").size(), 1u);
  // The privacy answers as a FIFO: nobody has answered.
  std::filesystem::remove(home.privacyFile());
  // The privacy file is swapped for a FIFO; status must still answer and report no answer yet.
  ASSERT_EQ(mkfifo(home.privacyFile().c_str(), 0600), 0);
  EXPECT_EQ(home.answer({"calendar", "status"}), json::parse(R"({"access":"notDetermined"})"));
}

TEST(CalendarRemove, ALinkedEventFileBecomesACopyAndItsTargetIsLeftAlone) {
  CalendarHome home;
  home.calendar("work", "Work");
  // The real file lives outside the calendar folder and is reached through the link s.ics.
  std::string shared = home.path() + "/shared.ics";
  // Three daily occurrences at 08:00 UTC on the 14th, 15th and 16th; the remove below takes the
  // 15th at 09:00 Berlin.
  std::string series = ics(vevent("s", "Daily", "DTSTART:20250314T080000Z\nDTEND:20250314T083000Z\n",
                                  "RRULE:FREQ=DAILY;COUNT=3\n"));
  writeFile(shared, series);
  ASSERT_EQ(symlink(shared.c_str(), (home.folder("work") + "/s.ics").c_str()), 0);
  EXPECT_EQ(
      home.answer({"calendar", "remove", description("Daily", "2025-03-15T09:00", "2025-03-15T09:30")}),
      json::parse(R"({"removed":1})"));
  // The link's target keeps all three occurrences, while s.ics becomes a regular file holding the
  // other two.
  EXPECT_EQ(readFile(shared), series);
  EXPECT_FALSE(std::filesystem::is_symlink(home.folder("work") + "/s.ics"));
  EXPECT_EQ(eventsIn(home, "2025-03-14T00:00", "2025-03-17T00:00").size(), 2u);
}
