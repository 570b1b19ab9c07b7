#!/usr/bin/python3
"""An independent reader of calendar data, for the conformance table.

Reads one JSON object a line from stdin, {"ics": VCALENDAR text, "from": ..., "to": ...} with
the window as local "yyyy-mm-ddThh:mm" in the zone named by TZ, and answers each with one JSON
line: the occurrences in the window as "title start end", earliest first, in the texts
zuvo-system lists (local times; an all-day event from 00:00 of its first day to 23:59 of its last).
"""
import datetime
import json
import os
import sys
import zoneinfo

import icalendar
import recurring_ical_events

ZONE = zoneinfo.ZoneInfo(os.environ.get("TZ", "UTC"))


def local(value, end=False):
    if not isinstance(value, datetime.datetime):  # a date: all day
        day = value - datetime.timedelta(days=1) if end else value
        return day.strftime("%Y-%m-%dT") + ("23:59" if end else "00:00")
    if value.tzinfo is None:  # floating: the local time as written
        return value.strftime("%Y-%m-%dT%H:%M")
    return value.astimezone(ZONE).strftime("%Y-%m-%dT%H:%M")


def occurrences(request):
    calendar = icalendar.Calendar.from_ical(request["ics"])
    window = [datetime.datetime.strptime(request[k], "%Y-%m-%dT%H:%M").replace(tzinfo=ZONE)
              for k in ("from", "to")]
    found = []
    for event in recurring_ical_events.of(calendar).between(*window):
        start, end = event["DTSTART"].dt, event["DTEND"].dt
        if not isinstance(start, datetime.datetime) and end <= start:
            end = start + datetime.timedelta(days=1)
        found.append((local(start), "%s %s %s" % (event.get("SUMMARY", ""), local(start), local(end, True))))
    return [line for _, line in sorted(found)]


for line in sys.stdin:
    print(json.dumps(occurrences(json.loads(line))), flush=True)
