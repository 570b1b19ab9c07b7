#!/usr/bin/python3
"""Writes a calendar store for the benchmark: 10,000 events over two years in three calendars,
a fifth of them repeating, with times in three zones (and some all-day and UTC ones).

usage: make_store.py ROOT [COUNT]   (ROOT is the folder that holds the calendar folders)
"""
import os
import random
import sys

root = sys.argv[1]
count = int(sys.argv[2]) if len(sys.argv) > 2 else 10000
rng = random.Random(2025)
zones = ["Europe/Berlin", "America/New_York", "Asia/Tokyo"]
calendars = ["home", "work", "club"]
rules = ["FREQ=WEEKLY", "FREQ=DAILY;COUNT=10", "FREQ=MONTHLY;BYMONTHDAY=15",
         "FREQ=WEEKLY;BYDAY=MO,WE;UNTIL=20251231T000000Z", "FREQ=YEARLY", "FREQ=DAILY;INTERVAL=3"]
words = ["Standup", "Lunch", "Review", "Dentist", "Call", "Gym", "Planning", "Dinner", "Train"]

for name in calendars:
    os.makedirs(os.path.join(root, name), exist_ok=True)
    with open(os.path.join(root, name, "displayname"), "w") as f:
        f.write(name.capitalize())

for i in range(count):
    day = rng.randrange(0, 730)
    year, month, mday = 2024, 1, 1
    # A simple day count into 2024-2025 without leap-day subtleties.
    months = [31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31]
    m = 0
    while day >= months[m]:
        day -= months[m]
        m += 1
    year, month, mday = 2024 + m // 12, m % 12 + 1, day + 1
    hour, minute = rng.randrange(7, 20), rng.choice([0, 15, 30, 45])
    stamp = "%04d%02d%02d" % (year, month, mday)
    kind = i % 10
    if kind == 0:
        times = "DTSTART;VALUE=DATE:%s\r\n" % stamp
    elif kind == 1:
        times = "DTSTART:%sT%02d%02d00Z\r\nDURATION:PT45M\r\n" % (stamp, hour, minute)
    else:
        zone = zones[i % 3]
        times = "DTSTART;TZID=%s:%sT%02d%02d00\r\nDTEND;TZID=%s:%sT%02d%02d00\r\n" % (
            zone, stamp, hour, minute, zone, stamp, hour + 1, minute)
    rule = "RRULE:%s\r\n" % rules[i % len(rules)] if i % 5 == 0 else ""
    uid = "bench-%05d" % i
    text = ("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//bench//EN\r\nBEGIN:VEVENT\r\n"
            "UID:%s\r\nDTSTAMP:20240101T000000Z\r\nSUMMARY:%s %d\r\nLOCATION:Room %d\r\n%s%s"
            "END:VEVENT\r\nEND:VCALENDAR\r\n") % (uid, rng.choice(words), i, i % 40, times, rule)
    with open(os.path.join(root, calendars[i % 3], uid + ".ics"), "w") as f:
        f.write(text)
