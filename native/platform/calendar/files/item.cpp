#include "platform/calendar/files/item.h"

#include <libical/ical.h>

#include <cctype>
#include <cstdio>

#include "platform/calendar/files/ical_component.h"
#include "platform/core/local_time.h"

namespace zuvo::platform {
namespace {

std::optional<std::string> textOf(const char* s) {
  if (!s) return std::nullopt;
  return std::string(s);
}

CalTime calTime(icalproperty* prop, icaltimetype t) {
  CalTime c;
  c.year = t.year;
  c.month = t.month;
  c.day = t.day;
  if (t.is_date) {
    c.kind = CalTime::date;
    return c;
  }
  c.hour = t.hour;
  c.minute = t.minute;
  c.second = t.second;
  icalparameter* tzid = icalproperty_get_first_parameter(prop, ICAL_TZID_PARAMETER);
  if (icaltime_is_utc(t)) {
    c.kind = CalTime::utc;
  } else if (tzid && icalparameter_get_tzid(tzid) && *icalparameter_get_tzid(tzid)) {
    c.kind = CalTime::zoned;
    c.tzid = icalparameter_get_tzid(tzid);
  } else {
    c.kind = CalTime::floating;
  }
  return c;
}

// The SUMMARY and LOCATION of one VEVENT exactly as written. libical trims blanks around a
// value and has no value at all for an empty one; a title is the user's text to the byte.
struct RawTexts {
  std::optional<std::string> summary, location;
};

bool nameIs(std::string_view name, std::string_view want) {
  if (name.size() != want.size()) return false;
  for (size_t i = 0; i < name.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(name[i])) != want[i]) return false;
  return true;
}

// RFC 5545 TEXT escapes: \n or \N is a line feed, \\ \; \, the character itself.
std::string unescapedText(std::string_view v) {
  std::string out;
  out.reserve(v.size());
  for (size_t i = 0; i < v.size(); ++i) {
    if (v[i] == '\\' && i + 1 < v.size()) {
      char next = v[i + 1];
      if (next == 'n' || next == 'N') {
        out += '\n';
        ++i;
        continue;
      }
      if (next == '\\' || next == ';' || next == ',') {
        out += next;
        ++i;
        continue;
      }
    }
    out += v[i];
  }
  return out;
}

// The properties of a VEVENT that the store reads (eventOf and the texts below). Outside time
// zones, the others (descriptions, attendees, alarms' contents, a server's own X- lines) are
// left out of what libical parses: on files as calendar servers write them they are most of
// the text, and the store never looks at them.
bool readProperty(std::string_view name) {
  for (std::string_view want : {"BEGIN", "END", "UID", "SUMMARY", "LOCATION", "DTSTART", "DTEND",
                                "DURATION", "RRULE", "RDATE", "EXDATE", "RECURRENCE-ID"})
    if (nameIs(name, want)) return true;
  return false;
}

// One pass over the file as written.
struct Scanned {
  std::vector<RawTexts> texts;  // of every VEVENT that is the root or a child of the root,
                                // in file order: the order in which libical lists them
  // The file as libical is given it: without the properties no one reads, and without the
  // components other than VCALENDARs and VEVENTs (time zones, alarms, to-dos): libical's
  // parser is most of the time a new file costs, and the store reads none of them from its
  // tree. The caller's, so that its room can be kept from file to file.
  std::string& forParser;
  std::vector<std::string_view> zones;  // the root's VTIMEZONEs, exactly as written
};

// A line break followed by a blank or a tab continues the line.
void unfold(std::string_view lines, std::string& out) {
  out.clear();
  bool first = true;
  while (!lines.empty()) {
    size_t nl = lines.find('\n');
    std::string_view line = lines.substr(0, nl);
    lines.remove_prefix(nl == std::string_view::npos ? lines.size() : nl + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.append(first ? line : line.substr(1));
    first = false;
  }
}

bool isName(std::string_view upper, std::string_view a, std::string_view b) {
  return upper == a || upper == b;
}

Scanned scan(std::string_view text, std::string& forParser) {
  Scanned out{{}, forParser, {}};
  out.forParser.clear();
  out.forParser.reserve(text.size() + 1);
  // The components the current line is in: each one's name, whether it is a VEVENT libical
  // lists, where it began in the text, and, for one left out of what libical is given, where
  // it began there.
  struct Open {
    std::string name;
    bool listed;
    size_t begin;
    size_t leftOutFrom;
  };
  constexpr size_t kKept = std::string::npos;
  std::vector<Open> open;
  size_t zones = 0;    // of the open components, how many are VTIMEZONEs
  size_t leftOut = 0;  // of the open components, how many are left out
  std::string folded;  // a line that continues on the next, unfolded
  for (size_t at = 0; at < text.size();) {
    // One logical line: a physical line and the ones that continue it.
    size_t end = at;
    do {
      size_t nl = text.find('\n', end);
      end = nl == std::string_view::npos ? text.size() : nl + 1;
    } while (end < text.size() && (text[end] == ' ' || text[end] == '\t'));
    std::string_view whole = text.substr(at, end - at);
    size_t start = at;
    at = end;
    size_t firstBreak = whole.find('\n');
    std::string_view first = whole.substr(0, firstBreak);
    size_t firstName = first.find_first_of(";:");
    // A name folded across lines is rare enough to be left to libical whole.
    bool keep =
        zones > 0 || firstName == std::string_view::npos || readProperty(first.substr(0, firstName));
    if (!keep) continue;
    out.forParser.append(whole);

    std::string_view line = whole;
    if (firstBreak + 1 < whole.size()) {
      unfold(whole, folded);
      line = folded;
    } else {
      if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    }
    // The name ends at the first ';' or ':'; the value after the first ':' outside quotes.
    size_t nameEnd = line.find_first_of(";:");
    if (nameEnd == std::string::npos) continue;
    std::string_view name = line.substr(0, nameEnd);
    size_t colon = nameEnd;
    for (bool quoted = false; colon < line.size(); ++colon) {
      if (line[colon] == '"') quoted = !quoted;
      else if (line[colon] == ':' && !quoted) break;
    }
    if (colon >= line.size()) continue;
    std::string_view value = line.substr(colon + 1);
    bool inEvent = !open.empty() && open.back().listed;
    if (nameIs(name, "BEGIN")) {
      std::string upper;
      for (char c : value) upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      bool listed = upper == "VEVENT" && open.size() <= 1;
      if (listed) out.texts.emplace_back();
      if (upper == "VTIMEZONE") ++zones;
      // Below the root, a component that is neither a calendar nor an event, and all it holds.
      size_t from = kKept;
      if (!open.empty() && leftOut == 0 && !isName(upper, "VCALENDAR", "VEVENT")) {
        from = out.forParser.size() - whole.size();
        ++leftOut;
      } else if (leftOut > 0) {
        ++leftOut;
      }
      open.push_back({std::move(upper), listed, start, from});
    } else if (nameIs(name, "END")) {
      if (open.empty()) {
        // libical writes its complaint about an END without its BEGIN to stderr.
        out.forParser.resize(out.forParser.size() - whole.size());
        continue;
      }
      Open& closed = open.back();
      if (closed.name == "VTIMEZONE") --zones;
      if (leftOut > 0) --leftOut;
      // Only an END that names it closes a left-out component for libical too: otherwise
      // libical is given the lines, and reads them (and lists such a zone) as it would have.
      if (closed.leftOutFrom != kKept && nameIs(value, closed.name)) {
        out.forParser.resize(closed.leftOutFrom);
        if (closed.name == "VTIMEZONE" && open.size() <= 2)
          out.zones.push_back(text.substr(closed.begin, end - closed.begin));
      }
      open.pop_back();
    } else if (inEvent && nameIs(name, "SUMMARY")) {
      if (!out.texts.back().summary) out.texts.back().summary = unescapedText(value);
    } else if (inEvent && nameIs(name, "LOCATION")) {
      if (!out.texts.back().location) out.texts.back().location = unescapedText(value);
    }
  }
  return out;
}

bool usable(const icaltimetype& t) {
  return !icaltime_is_null_time(t) && icaltime_is_valid_time(t) && t.year > 0 && t.month >= 1 &&
         t.month <= 12 && t.day >= 1 && t.day <= icaltime_days_in_month(t.month, t.year) &&
         (t.is_date || (t.hour >= 0 && t.hour <= 23 && t.minute >= 0 && t.minute <= 59 &&
                        t.second >= 0 && t.second <= 60));
}

// None for a VEVENT that has no usable start: it is passed over, the file's other events stay.
std::optional<ItemEvent> eventOf(icalcomponent* vevent) {
  ItemEvent e;
  icalproperty* dtstart = icalcomponent_get_first_property(vevent, ICAL_DTSTART_PROPERTY);
  if (!dtstart) return std::nullopt;  // a stored event always has a start
  icaltimetype start = icalproperty_get_dtstart(dtstart);
  if (!usable(start)) return std::nullopt;
  e.start = calTime(dtstart, start);
  e.uid = textOf(icalcomponent_get_uid(vevent)).value_or("");
  e.summary = textOf(icalcomponent_get_summary(vevent));
  e.location = textOf(icalcomponent_get_location(vevent));
  for (icalproperty* p = icalcomponent_get_first_property(vevent, ICAL_ANY_PROPERTY); p;
       p = icalcomponent_get_next_property(vevent, ICAL_ANY_PROPERTY)) {
    switch (icalproperty_isa(p)) {
      case ICAL_DTEND_PROPERTY: {
        icaltimetype t = icalproperty_get_dtend(p);
        if (usable(t)) e.end = calTime(p, t);
        break;
      }
      case ICAL_DURATION_PROPERTY:
        e.duration = icaldurationtype_as_int(icalproperty_get_duration(p));
        break;
      case ICAL_RECURRENCEID_PROPERTY: {
        icaltimetype t = icalproperty_get_recurrenceid(p);
        if (!usable(t)) break;
        e.recurrenceId = calTime(p, t);
        icalparameter* range = icalproperty_get_first_parameter(p, ICAL_RANGE_PARAMETER);
        e.thisAndFuture = range && icalparameter_get_range(range) == ICAL_RANGE_THISANDFUTURE;
        break;
      }
      case ICAL_RRULE_PROPERTY: {
        char* rule = icalproperty_get_value_as_string_r(p);
        if (rule) e.rrules.emplace_back(rule);
        free(rule);
        break;
      }
      case ICAL_RDATE_PROPERTY: {
        icaldatetimeperiodtype r = icalproperty_get_rdate(p);
        bool period = icaltime_is_null_time(r.time);
        icaltimetype t = period ? r.period.start : r.time;
        if (!usable(t)) break;
        e.rdates.push_back(calTime(p, t));
        if (!period || t.is_date) break;
        Period given{calTime(p, t), std::nullopt, std::nullopt};
        if (usable(r.period.end)) given.end = calTime(p, r.period.end);
        else given.duration = icaldurationtype_as_int(r.period.duration);
        e.periods.push_back(std::move(given));
        break;
      }
      case ICAL_EXDATE_PROPERTY: {
        // The value as written, like the other times: libical's EXDATE getter also looks
        // its TZID up among the zones, which the store does itself when it reads the time,
        // and which is not safe while another thread reads zones.
        icaltimetype t = icalvalue_get_datetime(icalproperty_get_value(p));
        if (usable(t)) e.exdates.push_back(calTime(p, t));
        break;
      }
      default: break;
    }
  }
  return e;
}

}  // namespace

void appendTimeText(std::string& out, const CalTime& t) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%c%04d%02d%02d%02d%02d%02d", static_cast<char>(t.kind), t.year,
                t.month, t.day, t.hour, t.minute, t.second);
  out += buf;
  out += t.tzid;
}

Result<CalTime> timeFromText(std::string_view s) {
  if (s.size() < 15) return Error{"a time text is too short"};
  CalTime t;
  char k = s[0];
  if (k != 'U' && k != 'Z' && k != 'F' && k != 'D') return Error{"a time text is of no known kind"};
  t.kind = static_cast<CalTime::Kind>(k);
  auto num = [&](size_t at, size_t n) {
    int v = 0;
    for (size_t i = at; i < at + n; ++i) v = v * 10 + (s[i] - '0');
    return v;
  };
  for (size_t i = 1; i < 15; ++i)
    if (s[i] < '0' || s[i] > '9') return Error{"a time text has a field that is no number"};
  t.year = num(1, 4), t.month = num(5, 2), t.day = num(7, 2);
  t.hour = num(9, 2), t.minute = num(11, 2), t.second = num(13, 2);
  if (t.year < 1 || t.month < 1 || t.month > 12 || t.day < 1 || t.day > daysInMonth(t.year, t.month) ||
      t.hour > 23 || t.minute > 59 || t.second > 60)
    return Error{"a time text names no valid time"};
  if (t.kind == CalTime::date && (t.hour || t.minute || t.second))
    return Error{"a date text has a time of day"};
  t.tzid = s.substr(15);
  if ((t.kind == CalTime::zoned) != !t.tzid.empty())
    return Error{"a time text has a zone where it can't"};
  return t;
}

std::string_view withoutByteOrderMark(std::string_view text) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  return text;
}

std::vector<icalcomponent*> calendarsOf(icalcomponent* root) {
  std::vector<icalcomponent*> out;
  if (icalcomponent_isa(root) == ICAL_VCALENDAR_COMPONENT) out.push_back(root);
  // Files made by joining exports (cat a.ics b.ics): libical puts their VCALENDARs under one
  // XROOT.
  if (icalcomponent_isa(root) == ICAL_XROOT_COMPONENT)
    for (icalcomponent* c = icalcomponent_get_first_component(root, ICAL_VCALENDAR_COMPONENT); c;
         c = icalcomponent_get_next_component(root, ICAL_VCALENDAR_COMPONENT))
      out.push_back(c);
  return out;
}

std::vector<icalcomponent*> veventsOf(icalcomponent* root) {
  std::vector<icalcomponent*> out;
  if (icalcomponent_isa(root) == ICAL_VEVENT_COMPONENT) out.push_back(root);
  for (icalcomponent* cal : calendarsOf(root))
    for (icalcomponent* c = icalcomponent_get_first_component(cal, ICAL_VEVENT_COMPONENT); c;
         c = icalcomponent_get_next_component(cal, ICAL_VEVENT_COMPONENT))
      out.push_back(c);
  return out;
}

Result<Item> parseItem(std::string_view text) {
  std::string scratch;
  return parseItem(text, scratch);
}

Result<Item> parseItem(std::string_view text, std::string& forParser) {
  Scanned scanned = scan(withoutByteOrderMark(text), forParser);
  Component root(icalparser_parse_string(forParser.c_str()));
  // A large file's room is not kept.
  if (forParser.capacity() > (size_t{1} << 20)) std::string().swap(forParser);
  if (!root) return Error{"the text is not an iCalendar object"};
  Item item;
  std::vector<icalcomponent*> vevents = veventsOf(root.get());
  if (!calendarsOf(root.get()).empty()) {
    // The zones as written; then any that libical was given after all (one whose END is
    // missing or names another component), as libical prints them back.
    for (std::string_view zone : scanned.zones) item.zones.emplace_back(zone);
    for (icalcomponent* cal : calendarsOf(root.get()))
      for (icalcomponent* c = icalcomponent_get_first_component(cal, ICAL_VTIMEZONE_COMPONENT); c;
           c = icalcomponent_get_next_component(cal, ICAL_VTIMEZONE_COMPONENT)) {
        char* zone = icalcomponent_as_ical_string_r(c);
        if (zone) item.zones.emplace_back(zone);
        free(zone);
      }
  }
  // The texts as written, when the file's own reading finds the same events as libical.
  std::vector<RawTexts>& raw = scanned.texts;
  bool rawFits = raw.size() == vevents.size();
  for (size_t i = 0; i < vevents.size(); ++i) {
    auto e = eventOf(vevents[i]);
    if (!e) continue;
    e->component = i;
    if (rawFits) {
      if (raw[i].summary || !e->summary) e->summary = raw[i].summary;
      if (raw[i].location || !e->location) e->location = raw[i].location;
    }
    item.events.push_back(std::move(*e));
  }
  if (item.events.empty()) return Error{"the text holds no usable event"};
  return item;
}

}  // namespace zuvo::platform
