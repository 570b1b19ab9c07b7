/*
 * Builds fixture calendar stores on disk and runs zuvo-system against them. CalendarHome lays out
 * calendar folders under its temporary directory's data/zuvo/calendars and records the privacy
 * answer in config/zuvo/privacy. options() points HOME and the XDG variables at that same
 * directory, so runs started through run(), start() or answer() read only this store. ics() and
 * vevent() compose the iCalendar text that item() writes, and anything written before a run is
 * what that run sees.
 */
#include "calendar_fixture.h"

#include "answer.h"

#include <algorithm>
#include <chrono>
#include <filesystem>

namespace zuvo::test {
namespace {

// Puts a CR before every LF, so "A\nB\n" becomes "A\r\nB\r\n"; callers build their text with LF
// line ends only.
std::string crlf(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// Creates the parent folders first, so an item or the privacy file can be written before anything
// else made its folder.
void put(const std::string& path, const std::string& content) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  writeFile(path, content);
}

}  // namespace

// The header, components and trailer are joined before the conversion, so every line ends in CRLF;
// vevent() text is converted only once it is wrapped here.
std::string ics(const std::string& components) {
  return crlf("BEGIN:VCALENDAR\nVERSION:2.0\nPRODID:-//test//fixture//EN\n" + components +
              "END:VCALENDAR\n");
}

// An empty summary writes no SUMMARY line at all, and an empty `times` gives an event with no
// DTSTART.
std::string vevent(const std::string& uid, const std::string& summary, const std::string& times,
                   const std::string& more) {
  std::string s = "BEGIN:VEVENT\nUID:" + uid + "\nDTSTAMP:20250101T000000Z\n";
  if (!summary.empty()) s += "SUMMARY:" + summary + "\n";
  return s + times + more + "END:VEVENT\n";
}

// The run folder exists ahead of any run because XDG_RUNTIME_DIR points at it; an empty `access`
// leaves the privacy file unwritten.
CalendarHome::CalendarHome(const std::string& access, const std::string& zone) : tz(zone) {
  std::filesystem::create_directories(root());
  std::filesystem::create_directories(dir_ / "run");
  if (!access.empty()) put(privacyFile(), "calendars=" + access + "\n");
}

void CalendarHome::calendar(const std::string& name, const std::string& title, bool readOnly) {
  std::filesystem::create_directories(folder(name));
  if (!title.empty()) put(folder(name) + "/displayname", title);
  if (readOnly) put(folder(name) + "/.readonly", "");
}

void CalendarHome::setDefault(const std::string& name) { put(root() + "/.default", name + "\n"); }

void CalendarHome::item(const std::string& name, const std::string& file, const std::string& text) {
  put(folder(name) + "/" + file, text);
}

// Keeps names longer than four characters that end in ".ics" and do not start with a dot, so
// "notes.txt" and hidden files are left out; sorting makes the result independent of directory
// order.
std::vector<std::string> CalendarHome::files(const std::string& name) const {
  std::vector<std::string> out;
  for (auto& entry : std::filesystem::directory_iterator(folder(name))) {
    std::string file = entry.path().filename();
    if (file.size() > 4 && file.substr(file.size() - 4) == ".ics" && file[0] != '.') out.push_back(file);
  }
  std::sort(out.begin(), out.end());
  return out;
}

RunOptions CalendarHome::options() const {
  RunOptions o;
  o.env["HOME"] = dir_.path();
  o.env["XDG_DATA_HOME"] = dir_ / "data";
  o.env["XDG_CONFIG_HOME"] = dir_ / "config";
  o.env["XDG_CACHE_HOME"] = dir_ / "cache";
  o.env["XDG_RUNTIME_DIR"] = dir_ / "run";  // no session bus in there
  o.env["DBUS_SESSION_BUS_ADDRESS"] = std::nullopt;
  o.env["DISPLAY"] = std::nullopt;
  // TZ is read from the public `tz` field on each call, so changing it between runs changes the
  // zone of the next run.
  o.env["TZ"] = tz;
  o.timeout = std::chrono::seconds(30);
  return o;
}

Outcome CalendarHome::run(const std::vector<std::string>& args) const {
  std::vector<std::string> argv{binary("zuvo-system")};
  argv.insert(argv.end(), args.begin(), args.end());
  return test::run(argv, options());
}

// Copies only the environment from `options`, not its timeout, and discards the process's error
// stream.
Process startSystem(const std::vector<std::string>& args, const RunOptions& options) {
  std::vector<std::string> argv{binary("zuvo-system")};
  argv.insert(argv.end(), args.begin(), args.end());
  StartOptions o;
  o.env = options.env;
  o.err = Stream::null;
  return Process(argv, o);
}

Process CalendarHome::start(const std::vector<std::string>& args) const {
  return startSystem(args, options());
}

nlohmann::json CalendarHome::answer(const std::vector<std::string>& args, int status) const {
  return answerLine(run(args), status);
}

std::string CalendarHome::error(const std::vector<std::string>& args) const {
  return errorText(answer(args, 1));
}

// Keys in `more` are merged after the four base keys, so a key of the same name replaces the base
// value.
std::string description(const std::string& title, const std::string& start, const std::string& end,
                        bool allDay, const nlohmann::json& more) {
  nlohmann::json j = {{"title", title}, {"start", start}, {"end", end}, {"allDay", allDay}};
  for (auto& [k, v] : more.items()) j[k] = v;
  return j.dump();
}

}  // namespace zuvo::test
