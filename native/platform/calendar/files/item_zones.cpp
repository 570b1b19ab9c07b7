#include "platform/calendar/files/item_zones.h"

#include <libical/ical.h>
#include <unicode/ucal.h>

#include <sys/stat.h>

#include <cctype>
#include <ctime>
#include <map>
#include <optional>
#include <string>

#include "platform/calendar/files/expand.h"
#include "platform/calendar/files/ical_component.h"
#include "platform/calendar/files/zone_rules.h"
#include "platform/core/local_time.h"

namespace zuvo::platform {
namespace {

// Only a name of the zone database's own form may reach it: the database opens the file of
// that name, so "../../dev/stdin" or "/dev/zero" would be opened too.
bool zoneDatabaseName(const std::string& name) {
  if (name.empty() || name.size() > 200 || name.front() == '/' || name.back() == '/') return false;
  size_t partStart = 0;
  for (size_t i = 0; i <= name.size(); ++i) {
    if (i == name.size() || name[i] == '/') {
      std::string_view part(name.data() + partStart, i - partStart);
      if (part.empty() || part == "." || part == "..") return false;
      partStart = i + 1;
      continue;
    }
    unsigned char c = static_cast<unsigned char>(name[i]);
    if (!(std::isalnum(c) || c == '_' || c == '-' || c == '+' || c == '.')) return false;
  }
  struct stat st;
  std::string path = std::string(icaltzutil_get_zone_directory()) + "/" + name;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// A Windows zone name ("W. Europe Standard Time", as Outlook and Exchange write them) to
// the zone database's name for it, from ICU's copy of the CLDR mapping.
std::string fromWindowsName(const std::string& name) {
  if (name.empty() || name.size() > 100) return "";
  std::u16string windows(name.begin(), name.end());  // the names are ASCII
  for (char c : name)
    if (static_cast<unsigned char>(c) > 0x7e) return "";
  UChar iana[128];
  UErrorCode status = U_ZERO_ERROR;
  int32_t n =
      ucal_getTimeZoneIDForWindowsID(reinterpret_cast<const UChar*>(windows.data()),
                                     static_cast<int32_t>(windows.size()), nullptr, iana, 128, &status);
  if (U_FAILURE(status) || n <= 0 || n >= 128) return "";
  return std::string(iana, iana + n);
}

}  // namespace

// A zone that times name: libical's, with its offsets worked out by ZoneRules when its
// VTIMEZONE has a form those read (libical's own walk of the rules is the slow part).
struct Zone {
  icaltimezone* ical = nullptr;
  std::optional<ZoneRules> rules;
};

namespace {

// Kept to the process's end, as libical keeps its zones.
std::map<icaltimezone*, Zone>& knownZones() {
  static auto& zones = *new std::map<icaltimezone*, Zone>;
  return zones;
}

// One of libical's own zones (UTC and the database's): one whose VTIMEZONE ZoneRules can't
// read is left to libical.
const Zone* zoneOf(icaltimezone* z) {
  if (!z) return nullptr;
  auto [at, added] = knownZones().try_emplace(z);
  if (added) {
    at->second.ical = z;
    if (z != icaltimezone_get_utc_timezone())
      if (icalcomponent* c = icaltimezone_get_component(z)) at->second.rules = ZoneRules::read(c);
  }
  return &at->second;
}

// The zone of the database that a TZID names in the database's own form or in libical's
// (`by` the name itself), or by a Windows name (`by` fromWindowsName).
template <std::string (*by)(const std::string&)>
const Zone* databaseZone(const std::string& tzid) {
  static auto& zones = *new std::map<std::string, const Zone*>;  // kept to the process's end
  auto [at, added] = zones.try_emplace(tzid, nullptr);
  if (added) {
    std::string name = by(tzid);
    if (name == "UTC" || name == "Etc/UTC") at->second = zoneOf(icaltimezone_get_utc_timezone());
    else if (zoneDatabaseName(name))
      at->second = zoneOf(icaltimezone_get_builtin_timezone(name.c_str()));
  }
  return at->second;
}

std::string asDatabaseName(const std::string& tzid) {
  std::string name = tzid;
  // libical's own form of a database name.
  constexpr std::string_view prefix = "/freeassociation.sourceforge.net/";
  if (name.compare(0, prefix.size(), prefix) == 0) name.erase(0, prefix.size());
  if (name.compare(0, 7, "Tzfile/") == 0) name.erase(0, 7);
  return name;
}

// Zones that files define, by their text: many files carry the same VTIMEZONE. Only a zone
// whose offsets ZoneRules works out is used: libical would walk the rules of any other for as
// long as they ask, and a file's times in it are read as those of a zone it does not define.
const Zone* definedZone(const std::string& text) {
  // Kept to the process's end, and never destroyed: the zones are in use until then.
  static auto& zones = *new std::map<std::string, const Zone*>;
  auto [at, added] = zones.try_emplace(text, nullptr);
  if (added) {
    Component c(icalparser_parse_string(text.c_str()));
    icalerror_clear_errno();
    if (c && icalcomponent_isa(c.get()) == ICAL_VTIMEZONE_COMPONENT)
      if (std::optional<ZoneRules> rules = ZoneRules::read(c.get())) {
        icaltimezone* z = icaltimezone_new();
        if (icaltimezone_set_component(z, c.get())) {
          c.release();  // the zone owns it now
          at->second = &knownZones().try_emplace(z, Zone{z, std::move(rules)}).first->second;
        } else {
          icaltimezone_free(z, 1);
        }
      }
  }
  return at->second;
}

// The zones of the item being read: TZID to zone.
thread_local const std::map<std::string, const Zone*>* itemZones = nullptr;

// A name of the zone database means the database's zone, whatever VTIMEZONE the file gives
// under that name: some programs (khal) write only the changes around the event's start, which
// would put a series' later occurrences an hour off for half of each year. For a Windows name
// or a name of the file's own, the file's VTIMEZONE comes first.
const Zone* zoneNamed(const std::string& tzid) {
  if (const Zone* z = databaseZone<asDatabaseName>(tzid)) return z;
  if (itemZones) {
    auto at = itemZones->find(tzid);
    if (at != itemZones->end()) return at->second;
  }
  return databaseZone<fromWindowsName>(tzid);
}

// The Gregorian calendar repeats itself every 400 years, weekdays included, and so do the
// rules of a zone's far future. libical works out a zone's changes only up to the 26th
// century: later instants are looked up 400 years (or a multiple) earlier.
constexpr Instant kCycle = 146097LL * 86400;
constexpr Instant kFoldFrom = 16725225600LL;  // 2500-01-01T00:00Z

Instant folded(Instant instant, int& years) {
  years = 0;
  if (instant < kFoldFrom) return instant;
  Instant cycles = (instant - kFoldFrom) / kCycle + 1;
  years = static_cast<int>(cycles * 400);
  return instant - cycles * kCycle;
}

// The wall-clock time of `instant` in `z`.
icaltimetype wallIn(const Zone& z, Instant instant) {
  int years = 0;
  Instant near = folded(instant, years);
  icaltimetype t;
  if (z.rules) {
    // As libical gives it: the wall-clock fields, marked as UTC.
    t = icaltime_from_timet_with_zone(static_cast<time_t>(near + z.rules->offsetAt(near)), 0, nullptr);
    t.zone = icaltimezone_get_utc_timezone();
  } else {
    t = icaltime_from_timet_with_zone(static_cast<time_t>(near), 0, z.ical);
  }
  t.year += years;
  return t;
}

}  // namespace

icaltimetype icalFields(const CalTime& c) {
  icaltimetype t = icaltime_null_time();
  t.year = c.year;
  t.month = c.month;
  t.day = c.day;
  t.is_date = c.kind == CalTime::date;
  if (!t.is_date) {
    t.hour = c.hour;
    t.minute = c.minute;
    t.second = c.second;
  }
  if (c.kind == CalTime::utc) t.zone = icaltimezone_get_utc_timezone();
  return t;
}

icaltimetype toIcal(const CalTime& c) {
  icaltimetype t = icalFields(c);
  if (c.kind == CalTime::zoned)
    if (const Zone* z = zoneNamed(c.tzid)) t.zone = z->ical;
  return t;
}

namespace {

long offsetIn(const Zone& z, Instant instant) {
  int years = 0;
  instant = folded(instant, years);
  if (z.rules) return z.rules->offsetAt(instant);
  icaltimetype wall = icaltime_from_timet_with_zone(static_cast<time_t>(instant), 0, z.ical);
  tm t{};
  t.tm_year = wall.year - 1900, t.tm_mon = wall.month - 1, t.tm_mday = wall.day;
  t.tm_hour = wall.hour, t.tm_min = wall.minute, t.tm_sec = wall.second;
  return static_cast<long>(timegm(&t) - instant);
}

// A wall-clock time in a zone, read by the same rule as local times (localInstant).
Instant zonedInstant(const CalTime& c, const Zone& z) {
  return wallClockInstant({c.year, c.month, c.day, c.hour, c.minute, c.second},
                          [&z](Instant instant) { return offsetIn(z, instant); });
}

}  // namespace

// The wall-clock time of `instant` in the frame of `form` (its zone, UTC, or local).
icaltimetype inFrameOf(const CalTime& form, Instant instant) {
  if (form.kind == CalTime::zoned || form.kind == CalTime::utc) {
    const Zone* z =
        form.kind == CalTime::utc ? zoneOf(icaltimezone_get_utc_timezone()) : zoneNamed(form.tzid);
    if (z) {
      icaltimetype t = wallIn(*z, instant);
      t.is_date = form.kind == CalTime::date;
      return t;
    }
  }
  LocalFields f = localFields(instant);
  icaltimetype t = icaltime_null_time();
  t.year = f.year;
  t.month = f.month;
  t.day = f.day;
  t.hour = f.hour;
  t.minute = f.minute;
  t.second = f.second;
  t.is_date = form.kind == CalTime::date;
  return t;
}

ItemZoneScope::ItemZoneScope(const Item& item) : previous_(itemZones) {
  for (const std::string& text : item.zones)
    if (const Zone* z = definedZone(text))
      if (const char* tzid = icaltimezone_get_tzid(z->ical)) zones_.emplace(tzid, z);
  itemZones = &zones_;
}

ItemZoneScope::~ItemZoneScope() { itemZones = previous_; }

Instant instantOf(const CalTime& t) {
  switch (t.kind) {
    case CalTime::utc: {
      tm u{};
      u.tm_year = t.year - 1900, u.tm_mon = t.month - 1, u.tm_mday = t.day;
      u.tm_hour = t.hour, u.tm_min = t.minute, u.tm_sec = t.second;
      return timegm(&u);
    }
    case CalTime::zoned:
      if (const Zone* z = zoneNamed(t.tzid)) return zonedInstant(t, *z);
      [[fallthrough]];  // a zone we do not know: read as local time
    case CalTime::floating: return localInstant({t.year, t.month, t.day, t.hour, t.minute, t.second});
    case CalTime::date: return localInstant({t.year, t.month, t.day, 0, 0, 0});
  }
  return 0;
}

}  // namespace zuvo::platform
