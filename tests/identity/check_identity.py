"""Reads the property list embedded in each built executable with a reader that is not ours,
and the shared entitlements file.

usage: check_identity.py ENTITLEMENTS EXECUTABLE:KIND...   (KIND is system or speech)
"""
import plistlib
import subprocess
import sys
import tempfile

CALENDAR = "Zuvo reads your calendar when you ask about it, and adds the events you allow."
EXPECTED = {
    "system": {
        "CFBundleName": "Zuvo System",
        "NSBluetoothAlwaysUsageDescription": "Zuvo turns Bluetooth on or off when you ask it to.",
        "NSCalendarsUsageDescription": CALENDAR,
        "NSCalendarsFullAccessUsageDescription": CALENDAR,
    },
    "speech": {
        "CFBundleName": "Zuvo Speech",
        "NSMicrophoneUsageDescription": "Zuvo listens while you dictate.",
        "NSSpeechRecognitionUsageDescription": "Zuvo turns your speech into text on this Mac.",
    },
}
ENTITLEMENTS = [
    "com.apple.security.cs.allow-jit",
    "com.apple.security.cs.allow-unsigned-executable-memory",
    "com.apple.security.device.audio-input",
    "com.apple.security.device.camera",
    "com.apple.security.personal-information.location",
    "com.apple.security.personal-information.calendars",
    "com.apple.security.automation.apple-events",
]
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)


def embedded_list(executable):
    with tempfile.NamedTemporaryFile() as out:
        subprocess.run(["objcopy", "--dump-section", "__info_plist=" + out.name, executable,
                        "/dev/null"], check=True)
        raw = open(out.name, "rb").read()
    return raw, plistlib.loads(raw, fmt=plistlib.FMT_XML)


def check_executable(executable, kind):
    raw, plist = embedded_list(executable)
    check(raw.startswith(b'<?xml version="1.0" encoding="UTF-8"?>'), f"{kind}: XML declaration")
    check(b'<plist version="1.0">' in raw, f"{kind}: property list version 1.0")
    identifier = plist.get("CFBundleIdentifier", "")
    parts = identifier.split(".")
    check(len(parts) >= 4 and parts[-2:] == ["desktop", kind], f"{kind}: identifier {identifier!r}")
    expected = dict(EXPECTED[kind], CFBundleIdentifier=identifier)
    check(plist == expected, f"{kind}: keys and texts {plist!r}")
    for key, text in plist.items():
        check(isinstance(text, str), f"{kind}: {key} is text")
        if key.endswith("UsageDescription"):
            check(text.endswith("."), f"{kind}: {key} ends with a full stop")
    return identifier


def main():
    entitlements = plistlib.load(open(sys.argv[1], "rb"))
    check(list(entitlements) == ENTITLEMENTS, f"entitlements keys {list(entitlements)!r}")
    check(all(v is True for v in entitlements.values()), "every entitlement is true")
    prefixes = set()
    for arg in sys.argv[2:]:
        executable, kind = arg.rsplit(":", 1)
        prefixes.add(check_executable(executable, kind).rsplit(".", 2)[0])
    check(len(prefixes) == 1, f"one reverse-DNS prefix for both: {prefixes!r}")
    for f in failures:
        print("FAIL:", f)
    sys.exit(1 if failures else 0)


main()
