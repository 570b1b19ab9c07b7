/*
 * Parses iCalendar text into an Item. Each VEVENT with a usable start becomes an ItemEvent that
 * keeps its times in their written form (UTC, zoned, floating or date), its recurrence rules as
 * text, and its extra and excluded dates. VTIMEZONE components are kept as text. Text that yields
 * no such event gives no Item.
 */
#include "platform/calendar_item.h"

#include <libical/ical.h>

#include <memory>

namespace zuvo::platform {
namespace {

// Frees a parsed tree with all its children, so what is read from it must be copied out before the
// root goes.
struct ComponentFree {
  void operator()(icalcomponent* c) const { icalcomponent_free(c); }
};

std::optional<std::string> textOf(const char* s) {
  if (!s) return std::nullopt;
  return std::string(s);
}

// A DATE keeps only its day. A UTC time wins over a TZID on the same property, and an empty TZID
// makes the time floating.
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

// Rejects impossible fields that libical may let through, for example 29 February 2023, since that
// month has 28 days; a second of 60 passes for a leap second.
bool usable(const icaltimetype& t) {
  return !icaltime_is_null_time(t) && icaltime_is_valid_time(t) && t.year > 0 && t.month >= 1 &&
         t.month <= 12 && t.day >= 1 && t.day <= icaltime_days_in_month(t.month, t.year) &&
         (t.is_date || (t.hour >= 0 && t.hour <= 23 && t.minute >= 0 && t.minute <= 59 && t.second >= 0 &&
                        t.second <= 60));
}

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
  // Unusable DTEND, RECURRENCE-ID, RDATE or EXDATE values are dropped silently; with several
  // DTENDs the last usable one wins.
  for (icalproperty* p = icalcomponent_get_first_property(vevent, ICAL_ANY_PROPERTY); p;
       p = icalcomponent_get_next_property(vevent, ICAL_ANY_PROPERTY)) {
    switch (icalproperty_isa(p)) {
      case ICAL_DTEND_PROPERTY: {
        icaltimetype t = icalproperty_get_dtend(p);
        if (usable(t)) e.end = calTime(p, t);
        break;
      }
      case ICAL_DURATION_PROPERTY:
        // Kept as a signed count of seconds.
        e.duration = icaldurationtype_as_int(icalproperty_get_duration(p));
        break;
      case ICAL_RECURRENCEID_PROPERTY: {
        icaltimetype t = icalproperty_get_recurrenceid(p);
        if (usable(t)) e.recurrenceId = calTime(p, t);
        break;
      }
      case ICAL_RRULE_PROPERTY: {
        // Kept as text and parsed again where it is expanded; the _r call hands over a string that
        // this code must free.
        char* rule = icalproperty_get_value_as_string_r(p);
        if (rule) e.rrules.emplace_back(rule);
        free(rule);
        break;
      }
      case ICAL_RDATE_PROPERTY: {
        icaldatetimeperiodtype r = icalproperty_get_rdate(p);
        // An RDATE given as a period counts by its start.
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

std::optional<Item> parseItem(std::string_view text) {
  std::string copy(text);  // the parser wants a terminated string
  std::unique_ptr<icalcomponent, ComponentFree> root(icalparser_parse_string(copy.c_str()));
  if (!root) return std::nullopt;
  Item item;
  auto take = [&](icalcomponent* vevent) {
    if (auto e = eventOf(vevent)) item.events.push_back(std::move(*e));
  };
  // The root may be a lone VEVENT or a VCALENDAR; any other root yields no events and so no Item.
  if (icalcomponent_isa(root.get()) == ICAL_VEVENT_COMPONENT) {
    take(root.get());
  } else if (icalcomponent_isa(root.get()) == ICAL_VCALENDAR_COMPONENT) {
    for (icalcomponent* c = icalcomponent_get_first_component(root.get(), ICAL_VEVENT_COMPONENT); c;
         c = icalcomponent_get_next_component(root.get(), ICAL_VEVENT_COMPONENT))
      take(c);
    for (icalcomponent* c = icalcomponent_get_first_component(root.get(), ICAL_VTIMEZONE_COMPONENT); c;
         c = icalcomponent_get_next_component(root.get(), ICAL_VTIMEZONE_COMPONENT)) {
      char* zone = icalcomponent_as_ical_string_r(c);
      if (zone) item.zones.emplace_back(zone);
      free(zone);
    }
  }
  if (item.events.empty()) return std::nullopt;
  return item;
}

}  // namespace zuvo::platform
