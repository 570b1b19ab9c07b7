#!/usr/bin/python3
"""A second EDS client, over EDS's own GObject bindings, for interop checks.

  eds_client.py calendars
      one JSON line: [{"uid", "title", "readonly", "default"}...]
  eds_client.py add <source-uid> <ics VEVENT text>
      creates the event; prints its UID
  eds_client.py change <source-uid> <ics VEVENT text with RECURRENCE-ID>
      replaces that one occurrence of a series (as a calendar program moves it)
  eds_client.py put <source-uid> <ics VCALENDAR text>
      stores the calendar's events as a calendar program imports a file: its VTIMEZONEs first,
      then each series with its detached occurrences (RANGE=THISANDFUTURE ones too)
  eds_client.py clear <source-uid>
      removes every event of the calendar
  eds_client.py events <source-uid> <from epoch> <to epoch>
      one JSON line: the instances EDS generates, each {"title","start","end","allDay","location"}
      with start/end as local "yyyy-mm-ddThh:mm" (all-day: the dates as given, end exclusive),
      in the zone named by TZ
"""
import json
import os
import re
import sys
import time

import gi

gi.require_version("EDataServer", "1.2")
gi.require_version("ECal", "2.0")
gi.require_version("ICalGLib", "3.0")
from gi.repository import ECal, EDataServer, ICalGLib  # noqa: E402


def registry():
    return EDataServer.SourceRegistry.new_sync(None)


def client(reg, uid):
    source = reg.ref_source(uid)
    if source is None:
        sys.exit("no source " + uid)
    # 0xFFFFFFFF: do not wait for the calendar to come online (a local one never does).
    return ECal.Client.connect_sync(source, ECal.ClientSourceType.EVENTS, 0xFFFFFFFF, None)


def local_text(t):
    if t.is_date():
        return "%04d-%02d-%02d" % (t.get_year(), t.get_month(), t.get_day())
    zone = t.get_timezone()
    secs = t.as_timet_with_zone(zone) if zone else t.as_timet()
    return time.strftime("%Y-%m-%dT%H:%M", time.localtime(secs))


def main():
    reg = registry()
    cmd = sys.argv[1]
    if cmd == "calendars":
        default = reg.ref_default_calendar()
        out = []
        for s in reg.list_enabled(EDataServer.SOURCE_EXTENSION_CALENDAR):
            c = ECal.Client.connect_sync(s, ECal.ClientSourceType.EVENTS, 0xFFFFFFFF, None)
            out.append({"uid": s.get_uid(), "title": s.get_display_name(), "readonly": c.is_readonly(),
                        "default": default is not None and s.get_uid() == default.get_uid()})
        print(json.dumps(out))
    elif cmd == "add":
        c = client(reg, sys.argv[2])
        comp = ICalGLib.Component.new_from_string(sys.argv[3])
        # Like the clients that write zoned times, send the VTIMEZONE of every TZID along.
        for tzid in sorted(set(re.findall(r"TZID=([^:;]+)", sys.argv[3]))):
            zone = ICalGLib.Timezone.get_builtin_timezone(tzid)
            if zone is None:
                continue
            vtimezone = zone.get_component().clone()
            vtimezone.get_first_property(ICalGLib.PropertyKind.TZID_PROPERTY).set_tzid(tzid)
            named = ICalGLib.Timezone.new()
            named.set_component(vtimezone)
            c.add_timezone_sync(named, None)
        ok, uid = c.create_object_sync(comp, ECal.OperationFlags.NONE, None)
        print(uid)
    elif cmd == "change":
        c = client(reg, sys.argv[2])
        comp = ICalGLib.Component.new_from_string(sys.argv[3])
        c.modify_object_sync(comp, ECal.ObjModType.THIS, ECal.OperationFlags.NONE, None)
    elif cmd == "put":
        c = client(reg, sys.argv[2])
        top = ICalGLib.Component.new_from_string(sys.argv[3])
        zone = top.get_first_component(ICalGLib.ComponentKind.VTIMEZONE_COMPONENT)
        while zone is not None:
            named = ICalGLib.Timezone.new()
            named.set_component(zone.clone())
            c.add_timezone_sync(named, None)
            zone = top.get_next_component(ICalGLib.ComponentKind.VTIMEZONE_COMPONENT)
        events = []
        event = top.get_first_component(ICalGLib.ComponentKind.VEVENT_COMPONENT)
        while event is not None:
            events.append(event.clone())
            event = top.get_next_component(ICalGLib.ComponentKind.VEVENT_COMPONENT)
        # Masters first, so that each detached occurrence finds its series.
        events.sort(key=lambda e: e.get_first_property(ICalGLib.PropertyKind.RECURRENCEID_PROPERTY) is not None)
        c.create_objects_sync(events, ECal.OperationFlags.NONE, None)
    elif cmd == "clear":
        c = client(reg, sys.argv[2])
        ok, comps = c.get_object_list_as_comps_sync("#t", None)
        for uid in sorted({comp.get_uid() for comp in comps}):
            c.remove_object_sync(uid, None, ECal.ObjModType.ALL, ECal.OperationFlags.NONE, None)
    elif cmd == "events":
        c = client(reg, sys.argv[2])
        zone = ICalGLib.Timezone.get_builtin_timezone(os.environ.get("TZ", "UTC"))
        c.set_default_timezone(zone or ICalGLib.Timezone.get_utc_timezone())
        found = []

        def each(comp, start, end, *rest):
            found.append({"title": comp.get_summary() or "", "start": local_text(start),
                          "end": local_text(end), "allDay": start.is_date(),
                          "location": comp.get_location() or ""})
            return True

        c.generate_instances_sync(int(sys.argv[3]), int(sys.argv[4]), None, each)
        found.sort(key=lambda e: e["start"])
        print(json.dumps(found))
    else:
        sys.exit("unknown command " + cmd)


if __name__ == "__main__":
    main()
