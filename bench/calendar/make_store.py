#!/usr/bin/python3
"""Writes a calendar store for the benchmark: COUNT events over two years (2024-2025) in five
calendars, one event (or series) per file, of one KIND:

  mixed     a fifth repeating (weekly, daily with COUNT, monthly, weekly until a date, yearly,
            every third day); times in Berlin, New York and Tokyo, some all-day and UTC
  weekly20  as calendar servers export a busy team's calendars: a fifth weekly with COUNT=20,
            the rest single; zones Berlin, New York and Tokyo
  outlook   as Outlook and Exchange write them: every file with its own VTIMEZONE under a
            custom or a Windows zone name, descriptions, attendees and alarms; a tenth weekly
  daily     a fifth open-ended daily or weekday series (many occurrences in any window)
  single    nothing repeats; a quarter all-day, some spanning several days

usage: make_store.py ROOT [COUNT] [KIND]   (ROOT is the folder that holds the calendar folders)
The same arguments always give the same files.
"""
import os
import random
import sys

root = sys.argv[1]
count = int(sys.argv[2]) if len(sys.argv) > 2 else 10000
kind = sys.argv[3] if len(sys.argv) > 3 else "mixed"
rng = random.Random(2025)
zones = ["Europe/Berlin", "America/New_York", "Asia/Tokyo"]
calendars = ["home", "work", "club", "family", "team"]
words = ["Standup", "Lunch", "Review", "Dentist", "Call", "Gym", "Planning", "Dinner", "Train"]
MONTHS = [31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31]

# Outlook's own VTIMEZONEs: custom names with the rules written out.
OUTLOOK_ZONES = {
    "W. Europe Standard Time": ("+0100", "+0200", "-1SU", "3", "-1SU", "10"),
    "Eastern Standard Time": ("-0500", "-0400", "2SU", "3", "1SU", "11"),
    "Customized Time Zone": ("+0100", "+0200", "-1SU", "3", "-1SU", "10"),
}


def vtimezone(name):
    std, dst, dst_day, dst_month, std_day, std_month = OUTLOOK_ZONES[name]
    return ("BEGIN:VTIMEZONE\r\nTZID:%s\r\n"
            "BEGIN:STANDARD\r\nDTSTART:16010101T030000\r\nTZOFFSETFROM:%s\r\nTZOFFSETTO:%s\r\n"
            "RRULE:FREQ=YEARLY;BYDAY=%s;BYMONTH=%s\r\nEND:STANDARD\r\n"
            "BEGIN:DAYLIGHT\r\nDTSTART:16010101T020000\r\nTZOFFSETFROM:%s\r\nTZOFFSETTO:%s\r\n"
            "RRULE:FREQ=YEARLY;BYDAY=%s;BYMONTH=%s\r\nEND:DAYLIGHT\r\nEND:VTIMEZONE\r\n") % (
                name, dst, std, std_day, std_month, std, dst, dst_day, dst_month)


def day_of(n):
    """Day n (0..729) of 2024-2025 as (year, month, day)."""
    m = 0
    while n >= MONTHS[m]:
        n -= MONTHS[m]
        m += 1
    return 2024 + m // 12, m % 12 + 1, n + 1


def mixed(i, stamp, hour, minute, day):
    rules = ["FREQ=WEEKLY", "FREQ=DAILY;COUNT=10", "FREQ=MONTHLY;BYMONTHDAY=15",
             "FREQ=WEEKLY;BYDAY=MO,WE;UNTIL=20251231T000000Z", "FREQ=YEARLY", "FREQ=DAILY;INTERVAL=3"]
    k = i % 10
    if k == 0:
        times = "DTSTART;VALUE=DATE:%s\r\n" % stamp
    elif k == 1:
        times = "DTSTART:%sT%02d%02d00Z\r\nDURATION:PT45M\r\n" % (stamp, hour, minute)
    else:
        zone = zones[i % 3]
        times = "DTSTART;TZID=%s:%sT%02d%02d00\r\nDTEND;TZID=%s:%sT%02d%02d00\r\n" % (
            zone, stamp, hour, minute, zone, stamp, hour + 1, minute)
    rule = "RRULE:%s\r\n" % rules[i % len(rules)] if i % 5 == 0 else ""
    return "", times + rule


def weekly20(i, stamp, hour, minute, day):
    zone = zones[i % 3]
    times = "DTSTART;TZID=%s:%sT%02d%02d00\r\nDTEND;TZID=%s:%sT%02d%02d00\r\n" % (
        zone, stamp, hour, minute, zone, stamp, hour + 1, minute)
    rule = "RRULE:FREQ=WEEKLY;COUNT=20\r\n" if i % 5 == 0 else ""
    return "", times + rule


def outlook(i, stamp, hour, minute, day):
    name = list(OUTLOOK_ZONES)[i % 3]
    times = ("DTSTART;TZID=%s:%sT%02d%02d00\r\nDTEND;TZID=%s:%sT%02d%02d00\r\n"
             "DESCRIPTION:Join the meeting from the link in the invitation.\\n\\nAgenda:\\n"
             " 1. Status\\n 2. Risks\\n 3. Next steps\r\n"
             "ORGANIZER;CN=Organiser %d:mailto:organiser%d@example.com\r\n"
             "ATTENDEE;ROLE=REQ-PARTICIPANT;PARTSTAT=NEEDS-ACTION;RSVP=TRUE;CN=Guest:mailto:g%d@examp\r\n"
             " le.com\r\nX-MICROSOFT-CDO-BUSYSTATUS:BUSY\r\nX-MICROSOFT-CDO-IMPORTANCE:1\r\n"
             "BEGIN:VALARM\r\nACTION:DISPLAY\r\nDESCRIPTION:Reminder\r\nTRIGGER;RELATED=START:-PT15M\r\n"
             "END:VALARM\r\n") % (name, stamp, hour, minute, name, stamp, hour + 1, minute, i % 50, i % 50, i)
    rule = "RRULE:FREQ=WEEKLY;BYDAY=%s;INTERVAL=1\r\n" % ["MO", "TU", "WE", "TH", "FR"][i % 5] if i % 10 == 0 else ""
    return vtimezone(name), times + rule


def daily(i, stamp, hour, minute, day):
    zone = zones[i % 3]
    times = "DTSTART;TZID=%s:%sT%02d%02d00\r\nDURATION:PT30M\r\n" % (zone, stamp, hour, minute)
    rule = ("RRULE:FREQ=DAILY\r\n" if i % 2 == 0 else "RRULE:FREQ=WEEKLY;BYDAY=MO,TU,WE,TH,FR\r\n") \
        if i % 5 == 0 else ""
    return "", times + rule


def single(i, stamp, hour, minute, day):
    if i % 4 == 0:
        y, m, d = day_of(min(729, day + 1 + i % 3))  # one to three days
        return "", "DTSTART;VALUE=DATE:%s\r\nDTEND;VALUE=DATE:%04d%02d%02d\r\n" % (stamp, y, m, d)
    zone = zones[i % 3]
    return "", "DTSTART;TZID=%s:%sT%02d%02d00\r\nDURATION:PT1H\r\n" % (zone, stamp, hour, minute)


make = {"mixed": mixed, "weekly20": weekly20, "outlook": outlook, "daily": daily, "single": single}[kind]

for name in calendars:
    os.makedirs(os.path.join(root, name), exist_ok=True)
    with open(os.path.join(root, name, "displayname"), "w") as f:
        f.write(name.capitalize())

for i in range(count):
    day = rng.randrange(0, 729)
    year, month, mday = day_of(day)
    hour, minute = rng.randrange(7, 20), rng.choice([0, 15, 30, 45])
    stamp = "%04d%02d%02d" % (year, month, mday)
    zone_text, body = make(i, stamp, hour, minute, day)
    uid = "bench-%06d" % i
    text = ("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//bench//%s//EN\r\n%sBEGIN:VEVENT\r\n"
            "UID:%s\r\nDTSTAMP:20240101T000000Z\r\nSUMMARY:%s %d\r\nLOCATION:Room %d\r\n%s"
            "END:VEVENT\r\nEND:VCALENDAR\r\n") % (kind, zone_text, uid, rng.choice(words), i, i % 40, body)
    with open(os.path.join(root, calendars[i % len(calendars)], uid + ".ics"), "w", newline="") as f:
        f.write(text)
