/*
 * Writes the folder store's event files with libical. newEventText builds a one-event VCALENDAR
 * for a new event, with its times in the process's zone or in UTC. removeOccurrence locks a stored
 * file, removes one event or occurrence by UID and kind, and writes the file back, or deletes it
 * once no event is left. freshUid gives a random UID.
 */
#include "platform/calendar_write.h"

#include <libical/ical.h>
#include <sys/random.h>

#include <cstdio>
#include <ctime>
#include <memory>
#include <vector>

#include "platform/calendar_expand.h"
#include "platform/calendar_folders.h"
#include "platform/calendar_local_time.h"
#include "platform/privacy_replace_file.h"

namespace zuvo::platform {
namespace {

struct ComponentFree {
  void operator()(icalcomponent* c) const { icalcomponent_free(c); }
};
using Component = std::unique_ptr<icalcomponent, ComponentFree>;

// Names whose time is UTC; a new event in one of these zones is written in UTC with "Z", not under
// a TZID.
bool isUtcName(const std::string& zone) {
  for (const char* utc : {"UTC", "Etc/UTC", "Etc/Universal", "Universal", "Zulu", "Etc/Zulu",
                          "Etc/GMT", "GMT", "Etc/GMT0", "GMT0", "Etc/Greenwich", "Greenwich"})
    if (zone == utc) return true;
  return false;
}

// Sets a date or date-time on a property as written in `c`: UTC with "Z", a zone with its
// TZID as a plain name, a date as VALUE=DATE.
void setTime(icalproperty* prop, const CalTime& c,
             void (*set)(icalproperty*, icaltimetype)) {
  set(prop, icalFields(c));
  // icalFields already marks a UTC time; a zoned one needs its TZID as a parameter, since it
  // carries no zone object.
  if (c.kind == CalTime::zoned) icalproperty_add_parameter(prop, icalparameter_new_tzid(c.tzid.c_str()));
}

CalTime timedIn(Instant instant, const std::string& zoneName) {
  CalTime c;
  // An empty, UTC or unknown zone name gives UTC: instant 0 becomes 1970-01-01 00:00:00 with "Z".
  // Otherwise the process's local clock fields are written under zoneName's TZID.
  if (zoneName.empty() || isUtcName(zoneName) || !icaltimezone_get_builtin_timezone(zoneName.c_str())) {
    time_t t = static_cast<time_t>(instant);
    tm u{};
    gmtime_r(&t, &u);
    c.kind = CalTime::utc;
    c.year = u.tm_year + 1900, c.month = u.tm_mon + 1, c.day = u.tm_mday;
    c.hour = u.tm_hour, c.minute = u.tm_min, c.second = u.tm_sec;
    return c;
  }
  LocalFields f = localFields(instant);
  c.kind = CalTime::zoned;
  c.tzid = zoneName;
  c.year = f.year, c.month = f.month, c.day = f.day;
  c.hour = f.hour, c.minute = f.minute, c.second = f.second;
  return c;
}

// The local date of the instant moved by plusDays; timegm at noon normalises any overflow, so day
// 32 of January becomes 1 February.
CalTime dateOf(Instant instant, int plusDays) {
  LocalFields f = localFields(instant);
  tm t{};
  t.tm_year = f.year - 1900, t.tm_mon = f.month - 1, t.tm_mday = f.day + plusDays, t.tm_hour = 12;
  timegm(&t);
  CalTime c;
  c.kind = CalTime::date;
  c.year = t.tm_year + 1900, c.month = t.tm_mon + 1, c.day = t.tm_mday;
  return c;
}

std::string text(icalcomponent* c) {
  char* s = icalcomponent_as_ical_string_r(c);
  std::string out = s ? s : "";
  free(s);
  return out;
}

std::string uidOf(icalcomponent* vevent) {
  const char* uid = icalcomponent_get_uid(vevent);
  return uid ? uid : "";
}

icalproperty* recurrenceIdOf(icalcomponent* vevent) {
  return icalcomponent_get_first_property(vevent, ICAL_RECURRENCEID_PROPERTY);
}

bool repeats(icalcomponent* vevent) {
  return icalcomponent_get_first_property(vevent, ICAL_RRULE_PROPERTY) ||
         icalcomponent_get_first_property(vevent, ICAL_RDATE_PROPERTY);
}

// The instant of a RECURRENCE-ID as its item record reads it.
std::optional<Instant> recurrenceInstant(icalcomponent* vevent) {
  // Wraps the override alone in a VCALENDAR so that parseItem reads its RECURRENCE-ID the same way
  // the expansion does; parseItem gives no Item without an event, so events[0] exists here.
  std::string one = "BEGIN:VCALENDAR\r\n" + text(vevent) + "END:VCALENDAR\r\n";
  auto item = parseItem(one);
  if (!item || !item->events[0].recurrenceId) return std::nullopt;
  return instantOf(*item->events[0].recurrenceId);
}

}  // namespace

// Sixteen random bytes as an RFC 4122 version 4 UUID in upper-case hex, 36 characters plus the
// terminator; getrandom may return fewer bytes than asked, so it is called until all 16 are
// filled.
std::string freshUid() {
  unsigned char b[16];
  size_t got = 0;
  while (got < sizeof b) {
    ssize_t n = getrandom(b + got, sizeof b - got, 0);
    if (n > 0) got += static_cast<size_t>(n);
  }
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);  // version 4
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);  // RFC 4122 variant
  char out[37];
  std::snprintf(out, sizeof out, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X",
                b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12],
                b[13], b[14], b[15]);
  return out;
}

std::string newEventText(const NewEventData& event, const std::string& uid, const std::string& zoneName) {
  Component cal(icalcomponent_new_vcalendar());
  icalcomponent_add_property(cal.get(), icalproperty_new_version("2.0"));
  icalcomponent_add_property(cal.get(), icalproperty_new_prodid("-//Zuvo//Zuvo calendar store//EN"));
  icalcomponent* vevent = icalcomponent_new_vevent();
  icalcomponent_add_property(vevent, icalproperty_new_uid(uid.c_str()));
  icalcomponent_add_property(vevent, icalproperty_new_dtstamp(icaltime_current_time_with_zone(icaltimezone_get_utc_timezone())));
  icalcomponent_add_property(vevent, icalproperty_new_summary(event.title.c_str()));
  CalTime start = event.allDay ? dateOf(event.start, 0) : timedIn(event.start, zoneName);
  // A DATE DTEND is exclusive, so an all-day event on 5 March gets an end of 6 March: the end's
  // local day plus one.
  CalTime end = event.allDay ? dateOf(event.end, 1) : timedIn(event.end, zoneName);
  icalproperty* dtstart = icalproperty_new(ICAL_DTSTART_PROPERTY);
  setTime(dtstart, start, icalproperty_set_dtstart);
  icalcomponent_add_property(vevent, dtstart);
  icalproperty* dtend = icalproperty_new(ICAL_DTEND_PROPERTY);
  setTime(dtend, end, icalproperty_set_dtend);
  icalcomponent_add_property(vevent, dtend);
  if (event.location) icalcomponent_add_property(vevent, icalproperty_new_location(event.location->c_str()));
  // The calendar takes ownership of the event, so both are freed with cal once the text is made.
  icalcomponent_add_component(cal.get(), vevent);
  return text(cal.get());
}

bool removeOccurrence(const std::string& path, const std::string& uid, StoredAs kind,
                      const std::optional<CalTime>& original) {
  // The lock is taken before the read and kept until the file is replaced or removed; every
  // failure before that returns false and leaves the file untouched.
  auto lock = FileLock::take(path);
  if (!lock) return false;
  FileText content = lock->read(kItemFileLimit);
  if (!content) return false;
  Component root(icalparser_parse_string(content.text.c_str()));
  if (!root || icalcomponent_isa(root.get()) != ICAL_VCALENDAR_COMPONENT) return false;

  std::vector<icalcomponent*> events;
  for (icalcomponent* c = icalcomponent_get_first_component(root.get(), ICAL_VEVENT_COMPONENT); c;
       c = icalcomponent_get_next_component(root.get(), ICAL_VEVENT_COMPONENT))
    if (uidOf(c) == uid) events.push_back(c);
  icalcomponent* master = nullptr;
  // The master is the event with this UID and no RECURRENCE-ID; if there are several, the last one
  // wins.
  for (icalcomponent* c : events)
    if (!recurrenceIdOf(c)) master = c;

  switch (kind) {
    case StoredAs::single:
      // A single event must be a master that doesn't repeat, and only that master is removed.
      if (!master || repeats(master)) return false;
      icalcomponent_remove_component(root.get(), master);
      icalcomponent_free(master);
      break;
    case StoredAs::occurrence:
    case StoredAs::override: {
      if (!original) return false;
      Instant at = instantOf(*original);
      // An override is matched by comparing its RECURRENCE-ID's instant with the original time,
      // then removed; a plain occurrence needs a repeating master.
      if (kind == StoredAs::override) {
        icalcomponent* found = nullptr;
        for (icalcomponent* c : events)
          if (recurrenceIdOf(c) && recurrenceInstant(c) == at) found = c;
        if (!found) return false;
        icalcomponent_remove_component(root.get(), found);
        icalcomponent_free(found);
      } else if (!master || !repeats(master)) {
        return false;
      }
      // Without an exception in the series, the overridden time would come back.
      if (master) {
        // The master gets an EXDATE in the original's own form, so the series skips that time; an
        // override whose master is absent is simply removed.
        icalproperty* exdate = icalproperty_new(ICAL_EXDATE_PROPERTY);
        setTime(exdate, *original, icalproperty_set_exdate);
        icalcomponent_add_property(master, exdate);
      }
      break;
    }
  }
  // Once no VEVENT remains the file is deleted; otherwise the whole tree is written back as text.
  if (!icalcomponent_get_first_component(root.get(), ICAL_VEVENT_COMPONENT)) return removeFile(path);
  return replaceFile(path, text(root.get()));
}

}  // namespace zuvo::platform
