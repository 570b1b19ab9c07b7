/*
 * Answers wall-clock questions in the process's zone through localtime_r. localInstant hands
 * wallClockInstant the offset the C library reports at an instant, and localFields breaks an
 * instant into fields. processZoneName finds the zone's IANA name from TZ, else from the
 * /etc/localtime link, else from /etc/timezone.
 */
#include "platform/core/local_time.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <ctime>
#include <fstream>

namespace zuvo::platform {
namespace {

long offsetAt(time_t t) {
  tm local{};
  localtime_r(&t, &local);
  // Seconds east of UTC, e.g. 3600 in a zone one hour ahead.
  return local.tm_gmtoff;
}

std::string zoneNameFromPath(const std::string& path) {
  size_t at = path.rfind("zoneinfo/");
  if (at == std::string::npos) return "";
  // 9 is the length of "zoneinfo/": "/usr/share/zoneinfo/Europe/Berlin" gives "Europe/Berlin".
  std::string name = path.substr(at + 9);
  // posix/ and right/ hold the same zones under other folders.
  for (const char* prefix : {"posix/", "right/"})
    if (name.rfind(prefix, 0) == 0) name = name.substr(std::string(prefix).size());
  return name;
}

}  // namespace

int daysInMonth(int year, int month) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Gregorian leap rule: 2000 is a leap year, 1900 is not.
  if (month == 2) return (year % 4 == 0 && (year % 100 != 0 || year % 400 == 0)) ? 29 : 28;
  return days[month - 1];
}

Instant localInstant(const LocalFields& f) {
  return wallClockInstant(f, [](Instant t) { return offsetAt(static_cast<time_t>(t)); });
}

LocalFields localFields(Instant instant) {
  time_t t = static_cast<time_t>(instant);
  tm l{};
  localtime_r(&t, &l);
  return {l.tm_year + 1900, l.tm_mon + 1, l.tm_mday, l.tm_hour, l.tm_min, l.tm_sec};
}

std::string processZoneName() {
  const char* tz = std::getenv("TZ");
  if (tz) {
    // A leading colon is stripped, so ":Europe/Berlin" names the same zone as "Europe/Berlin".
    std::string name = tz[0] == ':' ? tz + 1 : tz;
    if (name.empty()) return "UTC";  // an empty TZ is UTC to the C library
    if (name[0] == '/') {
      char real[PATH_MAX];
      return zoneNameFromPath(realpath(name.c_str(), real) ? real : name);
    }
    struct stat st;
    std::string file = "/usr/share/zoneinfo/" + name;
    // A relative name counts only when it has no ".." and is a regular file under zoneinfo; a rule
    // string with offsets gives "".
    if (name.find("..") == std::string::npos && stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode))
      return name;
    return "";
  }
  char target[PATH_MAX];
  ssize_t n = readlink("/etc/localtime", target, sizeof target - 1);
  if (n > 0) {
    target[n] = '\0';
    std::string name = zoneNameFromPath(target);
    if (!name.empty()) return name;
  }
  std::ifstream timezone("/etc/timezone");
  std::string name;
  if (timezone >> name) return name;
  // A localtime file that is neither a named link nor backed by /etc/timezone is a zone with no
  // name, so "". With no file at all the C library uses UTC.
  return access("/etc/localtime", F_OK) == 0 ? "" : "UTC";
}

}  // namespace zuvo::platform
