#!/usr/bin/python3
"""Writes an EDS local calendar for the benchmark: COUNT events in March 2025, as EDS's local
backend keeps them (one calendar.ics): mostly timed events in Europe/Berlin (with its
VTIMEZONE, as EDS's clients write it), some all-day, a few weekly series.

usage: make_calendar.py FILE [COUNT]
"""
import random
import sys

import gi

gi.require_version("ICalGLib", "3.0")
from gi.repository import ICalGLib  # noqa: E402

path = sys.argv[1]
count = int(sys.argv[2]) if len(sys.argv) > 2 else 10000
rng = random.Random(2025)
zone = ICalGLib.Timezone.get_builtin_timezone("Europe/Berlin")
tzid = zone.get_tzid()
words = ["Standup", "Lunch", "Review", "Dentist", "Call", "Gym", "Planning", "Dinner", "Train"]
out = ["BEGIN:VCALENDAR", "VERSION:2.0", "PRODID:-//bench//calendar_eds//EN",
       zone.get_component().as_ical_string().strip()]
for i in range(count):
    day = rng.randrange(1, 32)
    hour, minute = rng.randrange(7, 20), rng.choice([0, 15, 30, 45])
    lines = ["BEGIN:VEVENT", "UID:bench-%d" % i, "DTSTAMP:20250101T000000Z",
             "SUMMARY:%s %d" % (rng.choice(words), i)]
    kind = rng.random()
    if kind < 0.05:
        lines += ["DTSTART;VALUE=DATE:202503%02d" % day, "DTEND;VALUE=DATE:202503%02d" % min(day + 1, 31)]
    else:
        lines += ["DTSTART;TZID=%s:202503%02dT%02d%02d00" % (tzid, day, hour, minute),
                  "DTEND;TZID=%s:202503%02dT%02d%02d00" % (tzid, day, hour + 1, minute)]
        if kind > 0.98:
            lines.append("RRULE:FREQ=WEEKLY;COUNT=4")
    if rng.random() < 0.3:
        lines.append("LOCATION:Room %d" % rng.randrange(1, 20))
    out += lines + ["END:VEVENT"]
out.append("END:VCALENDAR")
with open(path, "w") as f:
    f.write("\r\n".join(out) + "\r\n")
