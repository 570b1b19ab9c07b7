#!/usr/bin/python3
"""Checks the lines that the helpers wrote during the tests against the schemas.

  check_lines.py reset LOG              empties the folder LOG (before the tests)
  check_lines.py check LOG SCHEMAS      every recorded line must match its schema
  check_lines.py coverage LOG SCHEMAS   every schema must have accepted at least one line
  check_lines.py selftest SCHEMAS       the check rejects lines that break the schemas

LOG holds the records that tests/support/process.cpp writes (one JSON object per line:
"program", "args", "status", "lines"). A zuvo-system line is checked against the schema of
its request (schemas/system/<request>.json), or schemas/error.json after exit status 1; a
zuvo-speech line against schemas/speech/<type>.json.
"""
import json
import pathlib
import re
import shutil
import sys
import tempfile

from jsonschema import Draft202012Validator

SECOND_WORDS = {
    "bluetooth": lambda w: w in ("status", "on", "off"),
    "appearance": lambda w: w in ("status", "dark", "light"),
    "brightness": lambda w: w == "status" or re.fullmatch(r"[+-]?[0-9]+", w) is not None,
    "pdf-text": lambda w: True,
    "opens-with": lambda w: True,
}
CALENDAR_WORDS = {"status", "request", "calendars", "events", "add", "remove"}


def load_schemas(folder):
    schemas = {}
    for path in sorted(pathlib.Path(folder).rglob("*.json")):
        schema = json.loads(path.read_text())
        Draft202012Validator.check_schema(schema)
        schemas[path.relative_to(folder).with_suffix("").as_posix()] = Draft202012Validator(schema)
    return schemas


def request_kind(args):
    """The schema name of a zuvo-system request's result, or None for words no request has."""
    if len(args) >= 2 and args[0] in SECOND_WORDS and SECOND_WORDS[args[0]](args[1]):
        return "system/" + args[0]
    if len(args) >= 2 and args[0] == "calendar" and args[1] in CALENDAR_WORDS:
        return "system/calendar-" + args[1]
    return None


def schema_for(record, line):
    """The name of the schema the line must match, or an explanation why there is none."""
    if record["program"] == "zuvo-speech":
        kind = line.get("type") if isinstance(line, dict) else None
        return "speech/" + kind if isinstance(kind, str) else None
    status = record["status"]
    if status == 1 or (status not in (0, 1) and isinstance(line, dict) and "error" in line):
        return "error"
    return request_kind(record["args"])


def records(log):
    for path in sorted(pathlib.Path(log).glob("*.jsonl")):
        for text in path.read_text().splitlines():
            yield json.loads(text)


def check(log, schemas):
    """Returns (faults, names of the schemas that accepted a line)."""
    faults, seen = [], set()
    for record in records(log):
        where = f'{record["program"]} {json.dumps(record["args"])} (exit {record["status"]})'
        if record["program"] == "zuvo-system" and len(record["lines"]) > 1:
            faults.append(f"{where}: {len(record['lines'])} lines, not one")
        for text in record["lines"]:
            try:
                line = json.loads(text)
            except ValueError as e:
                faults.append(f"{where}: not JSON ({e}): {text[:200]}")
                continue
            name = schema_for(record, line)
            if name not in schemas:
                faults.append(f"{where}: no schema for {text[:200]} (looked for {name})")
                continue
            errors = sorted(schemas[name].iter_errors(line), key=str)
            if errors:
                faults.append(f"{where}: {text[:200]} breaks {name}.json: {errors[0].message}")
            else:
                seen.add(name)
    return faults, seen


def selftest(schemas):
    """Lines that must be refused, each with the record that wrote it."""
    bad = [
        ("zuvo-system", ["bluetooth", "status"], 0, '{"on":"yes"}'),
        ("zuvo-system", ["brightness", "40"], 0, '{"percent":40.5}'),
        # The bounds and words the man pages give.
        ("zuvo-system", ["brightness", "status"], 0, '{"percent":101}'),
        ("zuvo-system", ["brightness", "-20"], 0, '{"percent":-1}'),
        ("zuvo-system", ["calendar", "events", "a", "b"], 0,
         '{"events":[{"title":"x","start":"2025-13-14T12:30","end":"2025-03-14T13:30",'
         '"allDay":false,"calendar":"","location":""}]}'),
        ("zuvo-system", ["calendar", "events", "a", "b"], 0,
         '{"events":[{"title":"x","start":"2025-03-14T12:30","end":"2025-03-14T24:00",'
         '"allDay":false,"calendar":"","location":""}]}'),
        ("zuvo-system", ["calendar", "events", "a", "b"], 0,
         '{"events":[{"title":"x","start":"2025-03-14T12:30","end":"2025-03-14T13:30",'
         '"allDay":false,"calendar":""}]}'),
        ("zuvo-system", ["calendar", "events", "a", "b"], 0,
         '{"events":[' + ','.join(['{"title":"x","start":"2025-03-14T12:30","end":"2025-03-14T13:30",'
                                   '"allDay":false,"calendar":"","location":""}'] * 101) + ']}'),
        ("zuvo-system", ["calendar", "request"], 0, '{"access":"Granted"}'),
        ("zuvo-system", ["calendar", "calendars"], 0, '{"calendars":["Personal"]}'),
        ("zuvo-system", ["calendar", "add", "{}"], 0, '{"calendar":"Personal","start":"x"}'),
        ("zuvo-system", ["calendar", "remove", "{}"], 0, '{"removed":-1}'),
        ("zuvo-system", ["pdf-text", "f"], 0, '{"text":"","pages":-1}'),
        ("zuvo-system", ["appearance", "dark"], 0, '{"dark":1}'),
        ("zuvo-system", ["brightness", "status"], 1, '{"error":"x","percent":40}'),
        ("zuvo-speech", [], 0, '{"type":"result","transcript":"go","final":true,"confidence":1.5}'),
        ("zuvo-speech", [], 0, '{"type":"error","error":"aborted"}'),
        ("zuvo-system", ["calendar", "events", "a", "b"], 0,
         '{"events":[{"title":"x","start":"2025-03-14 12:30","end":"2025-03-14T13:30",'
         '"allDay":false,"calendar":"","location":""}]}'),
        ("zuvo-system", ["calendar", "status"], 0, '{"access":"allowed"}'),
        ("zuvo-system", ["pdf-text", "f"], 0, '{"text":"","pages":1,"extra":1}'),
        ("zuvo-system", ["pdf-text", "f"], 1, '{"text":"","pages":1}'),
        ("zuvo-system", ["bluetooth", "Status"], 0, '{"on":true}'),
        ("zuvo-system", ["opens-with", "f"], 0, '{"app":"x"}\n{"app":"y"}'),
        ("zuvo-speech", [], 0, '{"type":"result","transcript":"go","final":false,"confidence":0.5}'),
        ("zuvo-speech", [], 0, '{"type":"result","transcript":"","final":true,"confidence":0.5}'),
        ("zuvo-speech", [], 0, '{"type":"error","error":"timeout","message":"x"}'),
        ("zuvo-speech", [], 0, '{"type":"paused"}'),
        ("zuvo-speech", [], 0, '{"type":"end"'),
    ]
    good = ("zuvo-system", ["bluetooth", "status"], 0, '{"on":true}')
    failed = 0
    for program, args, status, text in bad:
        with tempfile.TemporaryDirectory() as log:
            for n, (p, a, s, t) in enumerate([good, (program, args, status, text)]):
                record = {"program": p, "args": a, "status": s, "lines": t.split("\n")}
                pathlib.Path(log, f"{n}.jsonl").write_text(json.dumps(record) + "\n")
            faults, seen = check(log, schemas)
            if len(faults) != 1 or "system/bluetooth" not in seen:
                print(f"not refused exactly once: {program} {args} {text} -> {faults}")
                failed += 1
    return failed


def main(argv):
    mode = argv[1]
    if mode == "reset":
        shutil.rmtree(argv[2], ignore_errors=True)
        pathlib.Path(argv[2]).mkdir(parents=True)
        return 0
    if mode == "selftest":
        return 1 if selftest(load_schemas(argv[2])) else 0
    log, schemas = argv[2], load_schemas(argv[3])
    faults, seen = check(log, schemas)
    if mode == "check":
        for fault in faults:
            print(fault)
        print(f"{sum(len(r['lines']) for r in records(log))} lines checked, "
              f"{len(faults)} faults, {len(seen)} of {len(schemas)} schemas met")
        return 1 if faults else 0
    missing = sorted(set(schemas) - seen)
    for name in missing:
        print(f"no test produced a line of {name}.json")
    return 1 if missing else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
