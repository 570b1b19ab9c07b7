// Calendar data in the forms other programs write, listed and removed through each store: the
// folder store, and Evolution Data Server (one private EDS for the whole table, its calendar
// emptied between rows). Both must give the same texts, and nothing on stderr.
#include <algorithm>
#include <chrono>
#include <map>

#include "eds_fixture.h"

namespace zuvo::test {
namespace {

using nlohmann::json;

struct Row {
  std::string name;
  std::string components;  // VEVENTs (and VTIMEZONEs) of one file
  std::string from, to;
  std::vector<std::string> listed;  // "title start end", earliest first
  std::string remove;               // the listed line to remove by its texts
};

void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

std::string zoned(const std::string& property, const std::string& zone, const std::string& time) {
  return property + ";TZID=" + zone + ":" + time + "\n";
}
std::string berlin(const std::string& property, const std::string& time) {
  return zoned(property, "Europe/Berlin", time);
}

const std::vector<Row>& rows() {
  static const std::vector<Row> table = {
      {"spring-forward night",
       vevent("a1", "Night shift",
              berlin("DTSTART", "20250329T220000") + berlin("DTEND", "20250330T060000")),
       "2025-03-29T00:00",
       "2025-03-31T00:00",
       {"Night shift 2025-03-29T22:00 2025-03-30T06:00"},
       "Night shift 2025-03-29T22:00 2025-03-30T06:00"},
      {"autumn night",
       vevent("a2", "Night bus",
              berlin("DTSTART", "20251025T220000") + berlin("DTEND", "20251026T060000")),
       "2025-10-25T00:00",
       "2025-10-27T00:00",
       {"Night bus 2025-10-25T22:00 2025-10-26T06:00"},
       "Night bus 2025-10-25T22:00 2025-10-26T06:00"},
      {"daily over the spring change, DURATION",
       vevent("a3", "Late", berlin("DTSTART", "20250329T230000") + "DURATION:PT2H\n",
              "RRULE:FREQ=DAILY;COUNT=2\n"),
       "2025-03-29T00:00",
       "2025-04-01T00:00",
       {"Late 2025-03-29T23:00 2025-03-30T01:00", "Late 2025-03-30T23:00 2025-03-31T01:00"},
       "Late 2025-03-30T23:00 2025-03-31T01:00"},
      {"UTC with DURATION (CalDAV export)",
       vevent("a4", "Call", "DTSTART:20250314T110000Z\nDURATION:PT1H30M\n"),
       "2025-03-14T00:00",
       "2025-03-15T00:00",
       {"Call 2025-03-14T12:00 2025-03-14T13:30"},
       "Call 2025-03-14T12:00 2025-03-14T13:30"},
      {"floating time",
       vevent("a5", "Dentist", "DTSTART:20250314T090000\nDTEND:20250314T100000\n"),
       "2025-03-14T00:00",
       "2025-03-15T00:00",
       {"Dentist 2025-03-14T09:00 2025-03-14T10:00"},
       "Dentist 2025-03-14T09:00 2025-03-14T10:00"},
      {"all-day span",
       vevent("a6", "Trip", "DTSTART;VALUE=DATE:20250315\nDTEND;VALUE=DATE:20250317\n"),
       "2025-03-14T00:00",
       "2025-03-20T00:00",
       {"Trip 2025-03-15T00:00 2025-03-16T23:59"},
       "Trip 2025-03-15T00:00 2025-03-16T23:59"},
      {"weekly with EXDATE and an override (Google)",
       vevent("a7", "Gym", berlin("DTSTART", "20250303T180000") + berlin("DTEND", "20250303T190000"),
              "RRULE:FREQ=WEEKLY;COUNT=4\n" + berlin("EXDATE", "20250310T180000")) +
           vevent("a7", "Gym (moved)",
                  berlin("DTSTART", "20250317T193000") + berlin("DTEND", "20250317T203000"),
                  berlin("RECURRENCE-ID", "20250317T180000")),
       "2025-03-01T00:00",
       "2025-04-01T00:00",
       {"Gym 2025-03-03T18:00 2025-03-03T19:00", "Gym (moved) 2025-03-17T19:30 2025-03-17T20:30",
        "Gym 2025-03-24T18:00 2025-03-24T19:00"},
       "Gym 2025-03-24T18:00 2025-03-24T19:00"},
      {"RDATE dates beside the rule (Thunderbird)",
       vevent("a8", "Review", berlin("DTSTART", "20250310T100000") + berlin("DTEND", "20250310T110000"),
              "RRULE:FREQ=WEEKLY;COUNT=2\n" + berlin("RDATE", "20250313T100000")),
       "2025-03-01T00:00",
       "2025-04-01T00:00",
       {"Review 2025-03-10T10:00 2025-03-10T11:00", "Review 2025-03-13T10:00 2025-03-13T11:00",
        "Review 2025-03-17T10:00 2025-03-17T11:00"},
       "Review 2025-03-13T10:00 2025-03-13T11:00"},
      // Outlook and Exchange: the file's own VTIMEZONE under a Windows name (rules from 1601),
      // a description, an attendee folded across lines and an alarm in the event.
      {"Outlook export: own zone under a Windows name, an alarm",
       "BEGIN:VTIMEZONE\nTZID:Pacific Standard Time\nBEGIN:STANDARD\nDTSTART:16010101T020000\n"
       "TZOFFSETFROM:-0700\nTZOFFSETTO:-0800\nRRULE:FREQ=YEARLY;BYDAY=1SU;BYMONTH=11\n"
       "END:STANDARD\nBEGIN:DAYLIGHT\nDTSTART:16010101T020000\nTZOFFSETFROM:-0800\n"
       "TZOFFSETTO:-0700\nRRULE:FREQ=YEARLY;BYDAY=2SU;BYMONTH=3\nEND:DAYLIGHT\nEND:VTIMEZONE\n" +
           vevent("a15", "Sync",
                  zoned("DTSTART", "Pacific Standard Time", "20250314T090000") +
                      zoned("DTEND", "Pacific Standard Time", "20250314T100000"),
                  "RRULE:FREQ=WEEKLY;COUNT=2\nDESCRIPTION:Agenda:\\n 1. Status\n"
                  "ATTENDEE;CN=Guest;ROLE=REQ-PARTICIPANT:mailto:guest@exam\n ple.com\n"
                  "BEGIN:VALARM\nACTION:DISPLAY\nDESCRIPTION:Reminder\nTRIGGER:-PT15M\nEND:VALARM\n"),
       "2025-03-01T00:00",
       "2025-04-01T00:00",
       {"Sync 2025-03-14T17:00 2025-03-14T18:00", "Sync 2025-03-21T17:00 2025-03-21T18:00"},
       "Sync 2025-03-14T17:00 2025-03-14T18:00"},
      {"zone with abolished daylight saving",
       vevent("a9", "Sao Paulo",
              zoned("DTSTART", "America/Sao_Paulo", "20250105T100000") +
                  zoned("DTEND", "America/Sao_Paulo", "20250105T110000")),
       "2025-01-05T00:00",
       "2025-01-06T00:00",
       {"Sao Paulo 2025-01-05T14:00 2025-01-05T15:00"},
       "Sao Paulo 2025-01-05T14:00 2025-01-05T15:00"},
      {"zone with 30-minute daylight saving",
       vevent("a10", "Lord Howe",
              zoned("DTSTART", "Australia/Lord_Howe", "20250115T200000") +
                  zoned("DTEND", "Australia/Lord_Howe", "20250115T210000")),
       "2025-01-15T00:00",
       "2025-01-16T00:00",
       {"Lord Howe 2025-01-15T10:00 2025-01-15T11:00"},
       "Lord Howe 2025-01-15T10:00 2025-01-15T11:00"},
      {"window from 1969-12-30",
       vevent("a11", "Recent",
              berlin("DTSTART", "20250314T120000") + berlin("DTEND", "20250314T130000")),
       "1969-12-30T00:00",
       "2026-01-01T00:00",
       {"Recent 2025-03-14T12:00 2025-03-14T13:00"},
       "Recent 2025-03-14T12:00 2025-03-14T13:00"},
      {"window from 1900, event before 1970",
       vevent("a12", "Moon landing", "DTSTART:19690720T201700Z\nDTEND:19690720T211700Z\n"),
       "1900-01-01T00:00",
       "2030-01-01T00:00",
       {"Moon landing 1969-07-20T21:17 1969-07-20T22:17"},
       "Moon landing 1969-07-20T21:17 1969-07-20T22:17"},
      {"window from year 1 to 9999",
       vevent("a13", "Any time",
              berlin("DTSTART", "20250314T120000") + berlin("DTEND", "20250314T130000")),
       "0001-01-01T00:00",
       "9999-12-31T23:59",
       {"Any time 2025-03-14T12:00 2025-03-14T13:00"},
       "Any time 2025-03-14T12:00 2025-03-14T13:00"},
      {"THISANDFUTURE override",
       vevent("a14", "Talk", berlin("DTSTART", "20250505T180000") + berlin("DTEND", "20250505T190000"),
              "RRULE:FREQ=DAILY;COUNT=4\n") +
           vevent("a14", "Talk (later)",
                  berlin("DTSTART", "20250506T183000") + berlin("DTEND", "20250506T193000"),
                  "RECURRENCE-ID;RANGE=THISANDFUTURE;TZID=Europe/Berlin:20250506T180000\n"),
       "2025-05-05T00:00",
       "2025-05-10T00:00",
       {"Talk 2025-05-05T18:00 2025-05-05T19:00", "Talk (later) 2025-05-06T18:30 2025-05-06T19:30",
        "Talk (later) 2025-05-07T18:30 2025-05-07T19:30",
        "Talk (later) 2025-05-08T18:30 2025-05-08T19:30"},
       "Talk (later) 2025-05-07T18:30 2025-05-07T19:30"},
  };
  return table;
}

// Rows an independent reader (reader.py, over python3-icalendar and recurring-ical-events) is
// not asked about, and why. Every other row's listing must also be what that reader finds.
const std::map<std::string, std::string>& readerDiffers() {
  static const std::map<std::string, std::string> rows = {
      // Debian 12's recurring-ical-events (2.0.1) applies a RANGE=THISANDFUTURE override to its
      // own occurrence only, and lists the later ones unchanged.
      {"THISANDFUTURE override", "the reader ignores RANGE=THISANDFUTURE"},
  };
  return rows;
}

// The independent reader, one process for the whole table (Python is slow to start).
class Reader {
 public:
  Reader() : home_(), process_(argv(), startOptions(home_)) {}
  // The occurrences of the row's data in its window, as "title start end", earliest first.
  std::vector<std::string> occurrences(const Row& row) {
    process_.write(json{{"ics", ics(row.components)}, {"from", row.from}, {"to", row.to}}.dump() + "\n");
    auto line = process_.readLine(std::chrono::seconds(60));
    json answer = json::parse(line.value_or(""), nullptr, false);
    if (!answer.is_array()) {
      ADD_FAILURE() << "the reader did not answer: " << line.value_or("(nothing)");
      return {};
    }
    return answer.get<std::vector<std::string>>();
  }

 private:
  static std::vector<std::string> argv() { return {"/usr/bin/python3", ZUVO_CONFORMANCE_READER}; }
  static StartOptions startOptions(const CalendarHome& home) {
    StartOptions o;
    o.env = home.options().env;  // the test's TZ
    o.in = Stream::pipe;
    return o;
  }
  CalendarHome home_;
  Process process_;
};

TEST(Conformance, IndependentReaderAgrees) {
  Reader reader;
  for (const Row& row : rows()) {
    if (readerDiffers().count(row.name)) continue;
    SCOPED_TRACE(row.name);
    EXPECT_EQ(reader.occurrences(row), row.listed);
  }
}

// What a store lists of the row's calendar, as "title start end", in the answer's order.
template <class Store>
std::vector<std::string> listed(const Store& s, const Row& row, const std::string& calendar) {
  Outcome out = s.run({"calendar", "events", row.from, row.to});
  EXPECT_EQ(out.err, "") << "stderr of the query";
  std::vector<std::string> lines;
  json answer = json::parse(out.out, nullptr, false);
  if (!answer.is_object() || !answer.contains("events")) {
    ADD_FAILURE() << out.out;
    return lines;
  }
  for (auto& e : answer["events"])
    if (e["calendar"] == calendar)
      lines.push_back(e["title"].get<std::string>() + " " + e["start"].get<std::string>() + " " +
                      e["end"].get<std::string>());
  return lines;
}

// Removes the listed line by its texts and checks that exactly it is gone.
template <class Store>
void removeAndCheck(const Store& s, const Row& row, const std::string& calendar) {
  auto last = row.remove.rfind(' '), mid = row.remove.rfind(' ', last - 1);
  std::string title = row.remove.substr(0, mid), start = row.remove.substr(mid + 1, last - mid - 1),
              end = row.remove.substr(last + 1);
  Outcome out = s.run({"calendar", "remove", description(title, start, end)});
  EXPECT_EQ(out.err, "");
  EXPECT_EQ(json::parse(out.out, nullptr, false), json::parse(R"({"removed":1})")) << out.out;
  std::vector<std::string> rest;
  for (auto& line : row.listed)
    if (line != row.remove) rest.push_back(line);
  EXPECT_EQ(listed(s, row, calendar), rest) << "after removing " << row.remove;
}

class FolderStoreRows : public testing::TestWithParam<Row> {};

TEST_P(FolderStoreRows, ListsAndRemoves) {
  const Row& row = GetParam();
  CalendarHome home;
  home.calendar("row", row.name);
  home.item("row", "event.ics", ics(row.components));
  EXPECT_EQ(listed(home, row, row.name), row.listed);
  removeAndCheck(home, row, row.name);
}

INSTANTIATE_TEST_SUITE_P(Conformance, FolderStoreRows, testing::ValuesIn(rows()),
                         [](const testing::TestParamInfo<Row>& info) {
                           return "row" + std::to_string(info.index);
                         });

// One EDS for the whole table: each row's data goes into one calendar, which is emptied after.
TEST(Conformance, Eds) {
  EdsDesktop d;
  d.edsCalendar("conformance", "Conformance");
  for (const Row& row : rows()) {
    SCOPED_TRACE(row.name);
    d.client({"put", "conformance", ics(row.components)});
    EXPECT_EQ(listed(d, row, "Conformance"), row.listed);
    removeAndCheck(d, row, "Conformance");
    d.client({"clear", "conformance"});
  }
}

// A series every second, put in by another client, is cut as the folder store cuts it; the
// calendar's other events are still listed, and libecal says nothing on stderr.
TEST(Conformance, EdsHostileSeries) {
  EdsDesktop d;
  d.edsCalendar("conformance", "Conformance");
  d.client({"put", "conformance",
            ics(vevent("h1", "Every second", "DTSTART:20250320T000000Z\nDTEND:20250320T000001Z\n",
                       "RRULE:FREQ=SECONDLY\n") +
                vevent("h2", "Dinner",
                       berlin("DTSTART", "20250314T190000") + berlin("DTEND", "20250314T210000")))});
  Row row{"hostile", "", "2025-03-01T00:00", "2025-04-01T00:00", {}, ""};
  auto got = listed(d, row, "Conformance");
  EXPECT_NE(std::find(got.begin(), got.end(), "Dinner 2025-03-14T19:00 2025-03-14T21:00"), got.end());
  EXPECT_EQ(
      d.run({"calendar", "remove", description("Dinner", "2025-03-14T19:00", "2025-03-14T21:00")}).out,
      "{\"removed\":1}\n");
}

}  // namespace
}  // namespace zuvo::test
