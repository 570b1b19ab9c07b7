// A user's calendar store in a temporary folder, and zuvo-system run on it as the host does.
#pragma once

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "process.h"

namespace zuvo::test {

// iCalendar text: one VCALENDAR around the given components, lines ending in CRLF.
std::string ics(const std::string& components);
// One VEVENT; `more` holds extra property lines ("RRULE:FREQ=WEEKLY\n"), `times` the
// DTSTART/DTEND lines.
std::string vevent(const std::string& uid, const std::string& summary, const std::string& times,
                   const std::string& more = "");

class CalendarHome {
 public:
  // `access`: the recorded calendar answer, or "" for none.
  explicit CalendarHome(const std::string& access = "granted", const std::string& tz = "Europe/Berlin");

  std::string root() const { return dir_ / "data/zuvo/calendars"; }
  std::string folder(const std::string& name) const { return root() + "/" + name; }
  std::string privacyFile() const { return dir_ / "config/zuvo/privacy"; }
  const std::string& path() const { return dir_.path(); }

  // A calendar folder; an empty title writes no displayname file.
  void calendar(const std::string& folder, const std::string& title = "", bool readOnly = false);
  void setDefault(const std::string& folder);
  void item(const std::string& folder, const std::string& file, const std::string& icsText);
  std::vector<std::string> files(const std::string& folder) const;  // the .ics names, sorted

  RunOptions options() const;
  Outcome run(const std::vector<std::string>& args) const;
  // Starts zuvo-system without waiting for it; its wait() gives the exit status.
  Process start(const std::vector<std::string>& args) const;
  // Runs and reads the one JSON line; checks that there is exactly one and the exit status.
  nlohmann::json answer(const std::vector<std::string>& args, int status = 0) const;
  // The error message of a run that must fail.
  std::string error(const std::vector<std::string>& args) const;

  std::string tz;

 private:
  TempDir dir_;
};

// Starts zuvo-system with `options`' environment and its output on a pipe, without waiting.
Process startSystem(const std::vector<std::string>& args, const RunOptions& options);

// JSON text of an event description.
std::string description(const std::string& title, const std::string& start, const std::string& end,
                        bool allDay = false, const nlohmann::json& more = nlohmann::json::object());

}  // namespace zuvo::test
