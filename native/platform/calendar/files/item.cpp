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

// The texts of every VEVENT that is the root or a child of the root, in file order: the
// order in which libical lists them.
std::vector<RawTexts> rawTexts(std::string_view text) {
  // Unfolded lines: a line break followed by a blank or a tab continues the line.
  std::vector<std::string> lines;
  while (!text.empty()) {
    size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!lines.empty() && !line.empty() && (line[0] == ' ' || line[0] == '\t'))
      lines.back().append(line.substr(1));
    else
      lines.emplace_back(line);
  }
  std::vector<RawTexts> out;
  // The components the current line is in, each marked when it is a VEVENT libical lists.
  std::vector<std::pair<std::string, bool>> open;
  for (const std::string& line : lines) {
    // The name ends at the first ';' or ':'; the value after the first ':' outside quotes.
    size_t nameEnd = line.find_first_of(";:");
    if (nameEnd == std::string::npos) continue;
    std::string_view name(line.data(), nameEnd);
    size_t colon = nameEnd;
    for (bool quoted = false; colon < line.size(); ++colon) {
      if (line[colon] == '"') quoted = !quoted;
      else if (line[colon] == ':' && !quoted) break;
    }
    if (colon >= line.size()) continue;
    std::string_view value = std::string_view(line).substr(colon + 1);
    bool inEvent = !open.empty() && open.back().second;
    if (nameIs(name, "BEGIN")) {
      std::string upper;
      for (char c : value) upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      bool listed = upper == "VEVENT" && open.size() <= 1;
      if (listed) out.emplace_back();
      open.emplace_back(std::move(upper), listed);
    } else if (nameIs(name, "END")) {
      if (!open.empty()) open.pop_back();
    } else if (inEvent && nameIs(name, "SUMMARY")) {
      if (!out.back().summary) out.back().summary = unescapedText(value);
    } else if (inEvent && nameIs(name, "LOCATION")) {
      if (!out.back().location) out.back().location = unescapedText(value);
    }
  }
  return out;
}

bool usable(const icaltimetype& t) {
  return !icaltime_is_null_time(t) && icaltime_is_valid_time(t) && t.year > 0 && t.month >= 1 &&
         t.month <= 12 && t.day >= 1 && t.day <= icaltime_days_in_month(t.month, t.year) &&
         (t.is_date || (t.hour >= 0 && t.hour <= 23 && t.minute >= 0 && t.minute <= 59 && t.second >= 0 &&
                        t.second <= 60));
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
        if (usable(t)) e.recurrenceId = calTime(p, t);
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
        icaltimetype t = icaltime_is_null_time(r.time) ? r.period.start : r.time;
        if (usable(t)) e.rdates.push_back(calTime(p, t));
        break;
      }
      case ICAL_EXDATE_PROPERTY: {
        icaltimetype t = icalproperty_get_exdate(p);
        if (usable(t)) e.exdates.push_back(calTime(p, t));
        break;
      }
      default:
        break;
    }
  }
  return e;
}

}  // namespace

void appendTimeText(std::string& out, const CalTime& t) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%c%04d%02d%02d%02d%02d%02d", static_cast<char>(t.kind), t.year, t.month, t.day,
                t.hour, t.minute, t.second);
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
  if (t.kind == CalTime::date && (t.hour || t.minute || t.second)) return Error{"a date text has a time of day"};
  t.tzid = s.substr(15);
  if ((t.kind == CalTime::zoned) != !t.tzid.empty()) return Error{"a time text has a zone where it can't"};
  return t;
}

Result<Item> parseItem(std::string_view text) {
  std::string copy(text);  // the parser wants a terminated string
  Component root(icalparser_parse_string(copy.c_str()));
  if (!root) return Error{"the text is not an iCalendar object"};
  Item item;
  std::vector<icalcomponent*> vevents;
  if (icalcomponent_isa(root.get()) == ICAL_VEVENT_COMPONENT) {
    vevents.push_back(root.get());
  } else if (icalcomponent_isa(root.get()) == ICAL_VCALENDAR_COMPONENT) {
    for (icalcomponent* c = icalcomponent_get_first_component(root.get(), ICAL_VEVENT_COMPONENT); c;
         c = icalcomponent_get_next_component(root.get(), ICAL_VEVENT_COMPONENT))
      vevents.push_back(c);
    for (icalcomponent* c = icalcomponent_get_first_component(root.get(), ICAL_VTIMEZONE_COMPONENT); c;
         c = icalcomponent_get_next_component(root.get(), ICAL_VTIMEZONE_COMPONENT)) {
      char* zone = icalcomponent_as_ical_string_r(c);
      if (zone) item.zones.emplace_back(zone);
      free(zone);
    }
  }
  // The texts as written, when the file's own reading finds the same events as libical.
  std::vector<RawTexts> raw = rawTexts(text);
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
