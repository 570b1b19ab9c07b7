/*
 * Builds the iCalendar text of new events, turns references to listed occurrences into text and
 * back, and takes one occurrence out of its file. newEventText picks date, zoned or UTC times
 * through dateOf and timedIn, adds a VTIMEZONE for a zoned start and serialises the tree through
 * text. encodeRef and decodeRef are inverses built on length-prefixed fields. removeOccurrence
 * takes the file's lock, parses what the file holds now, finds the component that matches the
 * reference by UID, title, start and kind, edits the libical tree, then writes back the VCALENDARs
 * that still hold something or removes the file.
 */
#include "platform/calendar/files/write.h"

#include <libical/ical.h>
#include <sys/random.h>

#include <cstdio>
#include <ctime>
#include <vector>

#include "platform/calendar/files/expand.h"
#include "platform/calendar/files/folders.h"
#include "platform/calendar/files/ical_component.h"
#include "platform/core/atomic_file.h"
#include "platform/core/local_time.h"

namespace zuvo::platform {
namespace {

// The zone names timedIn treats as UTC, so that times in them are written with "Z" and no TZID or
// VTIMEZONE.
bool isUtcName(const std::string& zone) {
  for (const char* utc : {"UTC", "Etc/UTC", "Etc/Universal", "Universal", "Zulu", "Etc/Zulu", "Etc/GMT",
                          "GMT", "Etc/GMT0", "GMT0", "Etc/Greenwich", "Greenwich"})
    if (zone == utc) return true;
  return false;
}

// Sets a date or date-time on a property as written in `c`: UTC with "Z", a zone with its
// TZID as a plain name, a date as VALUE=DATE.
void setTime(icalproperty* prop, const CalTime& c, void (*set)(icalproperty*, icaltimetype)) {
  set(prop, icalFields(c));
  // Only zoned times get a TZID parameter; UTC times and dates carry none.
  if (c.kind == CalTime::zoned) icalproperty_add_parameter(prop, icalparameter_new_tzid(c.tzid.c_str()));
}

// Falls back to UTC when the name is empty, is one of the UTC names, or is unknown to libical's
// builtin database. The kind depends only on zoneName, so a start and an end made with the same
// name always get the same kind. For a zoned time the wall-clock fields come from localFields.
CalTime timedIn(Instant instant, const std::string& zoneName) {
  CalTime c;
  // For example, "Etc/UTC" or an unknown name gives a UTC time whose fields come from gmtime_r.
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

// The local date of `instant` moved by plusDays. tm_mday may overflow the month and timegm
// normalises it, e.g. January 31 plus one day gives tm_mday 32, which becomes February 1.
CalTime dateOf(Instant instant, int plusDays) {
  LocalFields f = localFields(instant);
  tm t{};
  t.tm_year = f.year - 1900, t.tm_mon = f.month - 1, t.tm_mday = f.day + plusDays, t.tm_hour = 12;
  // The return value is not used; the call is made for the normalisation of `t` in place.
  timegm(&t);
  CalTime c;
  c.kind = CalTime::date;
  c.year = t.tm_year + 1900, c.month = t.tm_mon + 1, c.day = t.tm_mday;
  return c;
}

// The VTIMEZONE of a zone of the database under its plain name, for a file whose times name
// it: RFC 5545 wants one for every TZID, and strict importers refuse a file without.
icalcomponent* zoneComponent(const std::string& zoneName) {
  // Null for a zone libical does not know or one without a component; the caller then adds no
  // VTIMEZONE. The returned clone belongs to the caller.
  icaltimezone* zone = icaltimezone_get_builtin_timezone(zoneName.c_str());
  icalcomponent* given = zone ? icaltimezone_get_component(zone) : nullptr;
  if (!given) return nullptr;
  icalcomponent* c = icalcomponent_new_clone(given);
  // libical names its zones "/freeassociation.sourceforge.net/Europe/Berlin".
  if (icalproperty* tzid = icalcomponent_get_first_property(c, ICAL_TZID_PROPERTY))
    icalproperty_set_tzid(tzid, zoneName.c_str());
  return c;
}

// The _r variant returns a buffer the caller must free; a null result becomes an empty string.
std::string text(icalcomponent* c) {
  char* s = icalcomponent_as_ical_string_r(c);
  std::string out = s ? s : "";
  free(s);
  return out;
}

}  // namespace

// getrandom may deliver fewer bytes than asked for or fail; the loop retries until all 16 bytes
// are filled.
std::string freshUid() {
  unsigned char b[16];
  size_t got = 0;
  while (got < sizeof b) {
    ssize_t n = getrandom(b + got, sizeof b - got, 0);
    if (n > 0) got += static_cast<size_t>(n);
  }
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);  // version 4
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);  // RFC 4122 variant
  // 32 hex digits and 4 hyphens, plus the terminating NUL: 37 bytes.
  char out[37];
  std::snprintf(out, sizeof out, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X",
                b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13],
                b[14], b[15]);
  return out;
}

std::string newEventText(const NewEventData& event, const std::string& uid,
                         const std::string& zoneName) {
  Component cal(icalcomponent_new_vcalendar());
  icalcomponent_add_property(cal.get(), icalproperty_new_version("2.0"));
  icalcomponent_add_property(cal.get(), icalproperty_new_prodid("-//Zuvo//Zuvo calendar store//EN"));
  // For an all-day event the end is moved one day on, so one that starts and ends on the 5th is
  // written with DTSTART the 5th and DTEND the 6th.
  CalTime start = event.allDay ? dateOf(event.start, 0) : timedIn(event.start, zoneName);
  CalTime end = event.allDay ? dateOf(event.end, 1) : timedIn(event.end, zoneName);
  // One VTIMEZONE serves both DTSTART and DTEND, since both were made with the same zone name.
  if (start.kind == CalTime::zoned)
    if (icalcomponent* zone = zoneComponent(start.tzid)) icalcomponent_add_component(cal.get(), zone);
  icalcomponent* vevent = icalcomponent_new_vevent();
  icalcomponent_add_property(vevent, icalproperty_new_uid(uid.c_str()));
  // DTSTAMP is the current time in UTC.
  icalcomponent_add_property(
      vevent,
      icalproperty_new_dtstamp(icaltime_current_time_with_zone(icaltimezone_get_utc_timezone())));
  icalcomponent_add_property(vevent, icalproperty_new_summary(event.title.c_str()));
  icalproperty* dtstart = icalproperty_new(ICAL_DTSTART_PROPERTY);
  setTime(dtstart, start, icalproperty_set_dtstart);
  icalcomponent_add_property(vevent, dtstart);
  icalproperty* dtend = icalproperty_new(ICAL_DTEND_PROPERTY);
  setTime(dtend, end, icalproperty_set_dtend);
  icalcomponent_add_property(vevent, dtend);
  if (event.location)
    icalcomponent_add_property(vevent, icalproperty_new_location(event.location->c_str()));
  icalcomponent_add_component(cal.get(), vevent);
  return text(cal.get());
}

namespace {

// Writes the length in decimal, a colon, then the bytes, e.g. "abc" becomes "3:abc" and "" becomes
// "0:". Colons or other bytes inside the field are never read as separators, because the length
// decides where the field ends.
void fieldInto(std::string& out, std::string_view field) {
  out += std::to_string(field.size());
  out += ':';
  out += field;
}

// None when `in` does not start with a whole field: the reference is damaged.
std::optional<std::string_view> fieldFrom(std::string_view& in) {
  // Consumes one field from the front of `in`. The length must be one to nine digits, so a colon
  // at position 0 (no digits) is damage. For "3:abcX" this returns "abc" and leaves "X".
  size_t colon = in.find(':');
  if (colon == std::string_view::npos || colon == 0 || colon > 9) return std::nullopt;
  size_t size = 0;
  for (char c : in.substr(0, colon)) {
    if (c < '0' || c > '9') return std::nullopt;
    size = size * 10 + static_cast<size_t>(c - '0');
  }
  in.remove_prefix(colon + 1);
  // A length longer than what remains means the text was cut short.
  if (size > in.size()) return std::nullopt;
  std::string_view field = in.substr(0, size);
  in.remove_prefix(size);
  return field;
}

std::string timeText(const CalTime& t) {
  std::string out;
  appendTimeText(out, t);
  return out;
}

Error damagedRef() { return Error{"the event reference is damaged"}; }

// Something other than time zones, which only serve the events.
bool holdsAnything(icalcomponent* root) {
  // A VCALENDAR that holds only VTIMEZONEs, or nothing at all, counts as empty.
  for (icalcomponent* c = icalcomponent_get_first_component(root, ICAL_ANY_COMPONENT); c;
       c = icalcomponent_get_next_component(root, ICAL_ANY_COMPONENT))
    if (icalcomponent_isa(c) != ICAL_VTIMEZONE_COMPONENT) return true;
  return false;
}

}  // namespace

// Six fields in a fixed order, which decodeRef reads in that order. The kind is its one enum
// character. A missing original becomes an empty field. The summary is prefixed with "=" or
// replaced by "-", so no title ("1:-") stays distinct from an empty one ("1:=").
std::string encodeRef(const StoredRef& ref) {
  std::string out;
  fieldInto(out, ref.path);
  fieldInto(out, ref.uid);
  fieldInto(out, std::string(1, static_cast<char>(ref.kind)));
  fieldInto(out, ref.original ? timeText(*ref.original) : "");
  fieldInto(out, ref.summary ? "=" + *ref.summary : "-");
  fieldInto(out, timeText(ref.start));
  return out;
}

Result<StoredRef> decodeRef(std::string_view text) {
  std::optional<std::string_view> f[6];
  for (auto& field : f)
    if (!(field = fieldFrom(text))) return damagedRef();
  // Exactly six fields and nothing after them; the kind field must be one byte, and the summary
  // field can never be empty.
  if (!text.empty() || f[2]->size() != 1 || f[4]->empty()) return damagedRef();
  StoredRef ref;
  ref.path = *f[0];
  ref.uid = *f[1];
  ref.kind = static_cast<StoredAs>((*f[2])[0]);
  if (ref.kind != StoredAs::single && ref.kind != StoredAs::occurrence && ref.kind != StoredAs::override)
    return damagedRef();
  if (!f[3]->empty()) {
    auto original = timeFromText(*f[3]);
    if (!original) return damagedRef();
    ref.original = *original;
  }
  // Any first byte other than '=' means the reference had no title.
  if ((*f[4])[0] == '=') ref.summary = std::string(f[4]->substr(1));
  auto start = timeFromText(*f[5]);
  if (!start) return damagedRef();
  ref.start = *start;
  return ref;
}

// Everything is read again under the lock, so a change made since the occurrence was listed makes
// the match fail rather than be overwritten.
Status removeOccurrence(const StoredRef& ref) {
  auto lock = FileLock::take(ref.path);
  if (!lock) return lock.error();
  auto content = lock->read(kItemFileLimit);
  if (!content) return content.error();
  // Found again in what the file holds now, by its text as parseItem reads it.
  auto item = parseItem(*content);
  if (!item) return item.error();
  // The same content is parsed a second time, by libical, to get a tree to edit. e.component
  // indexes this tree's VEVENTs in veventsOf order, which is why it is checked against
  // vevents.size().
  Component root(icalparser_parse_string(std::string(withoutByteOrderMark(*content)).c_str()));
  if (!root || calendarsOf(root.get()).empty()) return Error{ref.path + " holds no calendar object"};
  std::vector<icalcomponent*> vevents = veventsOf(root.get());

  const ItemEvent* matched = nullptr;
  for (const ItemEvent& e : item->events) {
    if (e.uid != ref.uid || e.summary != ref.summary || !(e.start == ref.start) ||
        e.component >= vevents.size())
      continue;
    // An override must carry the referenced original as its RECURRENCE-ID. A single event must be
    // a master that does not repeat, and an occurrence must point to a master that repeats.
    bool fits = ref.kind == StoredAs::override
                    ? ref.original && e.recurrenceId == ref.original
                    : !e.recurrenceId && e.repeats() == (ref.kind == StoredAs::occurrence);
    if (fits) {
      matched = &e;
      break;
    }
  }
  if (!matched) return Error{ref.path + " no longer holds the event as it was listed"};
  icalcomponent* component = vevents[matched->component];

  switch (ref.kind) {
    case StoredAs::single:
      icalcomponent_remove_component(icalcomponent_get_parent(component), component);
      icalcomponent_free(component);
      break;
    case StoredAs::occurrence: {
      if (!ref.original) return damagedRef();
      // The EXDATE keeps the form of the original start, so a zoned original keeps its TZID.
      icalproperty* exdate = icalproperty_new(ICAL_EXDATE_PROPERTY);
      setTime(exdate, *ref.original, icalproperty_set_exdate);
      icalcomponent_add_property(component, exdate);
      break;
    }
    case StoredAs::override: {
      if (!ref.original) return damagedRef();
      // Without an exception in the series, the overridden time would come back.
      icalcomponent* master = nullptr;
      // The master is the repeating component with the same UID and no RECURRENCE-ID.
      for (const ItemEvent& e : item->events)
        if (e.uid == ref.uid && !e.recurrenceId && e.repeats() && e.component < vevents.size()) {
          master = vevents[e.component];
          break;
        }
      // An override of this and later occurrences stays for the later ones; its own goes
      // by the exception alone.
      if (!master || !matched->thisAndFuture) {
        icalcomponent_remove_component(icalcomponent_get_parent(component), component);
        icalcomponent_free(component);
      }
      if (master) {
        icalproperty* exdate = icalproperty_new(ICAL_EXDATE_PROPERTY);
        setTime(exdate, *ref.original, icalproperty_set_exdate);
        icalcomponent_add_property(master, exdate);
      }
      break;
    }
  }
  // Of a file of several VCALENDARs, the ones left with events or other contents.
  std::string rest;
  // Each VCALENDAR is serialised on its own and the results are joined. Those left with only time
  // zones are dropped; when none remain, the file itself is removed.
  for (icalcomponent* cal : calendarsOf(root.get()))
    if (holdsAnything(cal)) rest += text(cal);
  if (rest.empty()) return removeFile(ref.path);
  return replaceFile(ref.path, rest);
}

}  // namespace zuvo::platform
