#!/usr/bin/env bash
# Builds the Debian package, installs it with apt as a user would, runs a request of each kind
# and a short dictation from the installed programs, checks every line against the installed
# schemas, and removes the package again, checking that nothing of it is left.
#   bash tests/package/check.sh [--no-build]   (--no-build: use the .deb already in the top folder)
set -euo pipefail
cd "$(dirname "$0")/../.."
top=$PWD
[[ ${1:-} == --no-build ]] || bash scripts/package.sh
debs=("$top"/zuvo-helpers_*.deb)
[[ -f ${debs[0]} ]] || { echo "no package in $top" >&2; exit 1; }

scratch=$(mktemp -d)
pulse_pid=
cleanup() {
  [[ -n $pulse_pid ]] && kill "$pulse_pid" 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

echo "== install ${debs[0]##*/}"
DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${debs[0]}" >"$scratch/apt.log" 2>&1 ||
  { cat "$scratch/apt.log" >&2; exit 1; }
dpkg -L zuvo-helpers >"$scratch/files"
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
for f in /usr/bin/zuvo-system /usr/bin/zuvo-speech "/usr/lib/$multiarch/zuvo/calendar.so" \
  /usr/share/zuvo/schemas/error.json /usr/share/zuvo/schemas/speech/result.json \
  /usr/share/bash-completion/completions/zuvo-system; do
  grep -qx "$f" "$scratch/files" || fail "the package does not install $f"
done
for page in zuvo-system zuvo-speech; do
  man -w "$page" >/dev/null 2>&1 || fail "man $page finds no page"
done

# Each run is recorded as tests/support/process.cpp records the tests' runs, so that the same
# check validates the lines, here against the installed schemas.
mkdir "$scratch/lines"
record() {  # record PROGRAM STATUS OUTFILE ARGS...
  /usr/bin/python3 - "$@" >>"$scratch/lines/package.jsonl" <<'PY'
import json, sys
program, status, out, args = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4:]
print(json.dumps({"program": program, "args": args, "status": status,
                  "lines": open(out, encoding="utf-8", errors="replace").read().splitlines()}))
PY
}
# system EXPECTED_STATUS ARGS...: runs /usr/bin/zuvo-system with the scratch environment.
system() {
  local want=$1 status
  shift
  env HOME="$scratch/home" XDG_DATA_HOME="$scratch/data" XDG_CONFIG_HOME="$scratch/config" \
    XDG_CACHE_HOME="$scratch/cache" TZ=Europe/Berlin DBUS_SESSION_BUS_ADDRESS=disabled: \
    setsid -w /usr/bin/zuvo-system "$@" </dev/null >"$scratch/out" 2>"$scratch/err" &&
    status=0 || status=$?
  printf '$ zuvo-system %s\n%s  (exit %s)\n' "$*" "$(cat "$scratch/out")" "$status"
  [[ $status == "$want" ]] || fail "zuvo-system $* exited with $status, not $want"
  [[ ! -s $scratch/err ]] || fail "zuvo-system $* wrote to standard error: $(cat "$scratch/err")"
  record zuvo-system "$status" "$scratch/out" "$@"
}

echo "== a request of each kind from /usr/bin"
mkdir -p "$scratch/home" "$scratch/data/zuvo/calendars/demo" "$scratch/config/zuvo"
echo Demo >"$scratch/data/zuvo/calendars/demo/displayname"
system 1
system 0 bluetooth status
system 0 appearance status
system 1 brightness status  # no backlight on a build machine: the external-display message
printf '.PP\nInstalled from the package.\n' | groff -ms -Tps | ps2pdf - "$scratch/page.pdf"
system 0 pdf-text "$scratch/page.pdf"
grep -q 'Installed from the package' "$scratch/out" || fail "pdf-text did not read the page"
system 0 opens-with "$scratch/page.pdf"
system 0 calendar status
system 0 calendar request  # no terminal, no bus: nobody to ask
system 1 calendar calendars
echo "calendars=granted" >"$scratch/config/zuvo/privacy"
system 0 calendar calendars
event='{"title":"Packaged lunch","start":"2025-03-14T12:30","end":"2025-03-14T13:15","allDay":false}'
system 0 calendar add "$event"
system 0 calendar events 2025-03-14T00:00 2025-03-15T00:00
grep -q 'Packaged lunch' "$scratch/out" || fail "the added event is not listed"
system 0 calendar remove "$event"
grep -qx '{"removed":1}' "$scratch/out" || fail "the event was not removed"

echo "== a short dictation from /usr/bin"
source scripts/private-pulse.sh
start_private_pulse "$scratch/pulse"
echo "speech=granted" >>"$scratch/config/zuvo/privacy"
mkfifo "$scratch/control"
sound env HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/config" XDG_DATA_HOME="$scratch/data" \
  setsid -w /usr/bin/zuvo-speech --lang en-US --interim <"$scratch/control" >"$scratch/events" &
speech_pid=$!
exec 3>"$scratch/control"
for _ in $(seq 200); do
  sound pactl list source-outputs | grep -q 'application.name = "Zuvo Speech"' && break
  sleep 0.1
done
sound paplay --raw --rate=16000 --channels=1 --format=s16le \
  /usr/share/pocketsphinx/test/data/goforward.raw
wait "$speech_pid" && status=0 || status=$?
exec 3>&-
sed 's/^/  /' "$scratch/events"
[[ $status == 0 ]] || fail "zuvo-speech exited with $status"
grep -q '"final":true' "$scratch/events" || fail "the dictation gave no final result"
grep -qx '{"type":"end"}' "$scratch/events" || fail "the dictation did not end"
record zuvo-speech "$status" "$scratch/events" --lang en-US --interim

echo "== the lines against /usr/share/zuvo/schemas"
/usr/bin/python3 tests/schemas/check_lines.py check "$scratch/lines" /usr/share/zuvo/schemas ||
  fail "a line breaks the installed schemas"

echo "== bash completion"
completions() {  # the completions of a command line ending where the cursor is
  bash -c 'source /usr/share/bash-completion/completions/zuvo-system
    read -ra COMP_WORDS <<<"$1"; [[ $1 == *" " ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); _zuvo_system; echo "${COMPREPLY[*]}"' _ "$1"
}
while IFS='|' read -r line want; do
  got=$(completions "$line")
  [[ $got == "$want" ]] || fail "completing '$line' gave '$got', not '$want'"
done <<'TABLE'
zuvo-system |bluetooth appearance brightness calendar pdf-text opens-with
zuvo-system cal|calendar
zuvo-system calendar |status request calendars events add remove
zuvo-system appearance d|dark
zuvo-system brightness |status
zuvo-system calendar events x |
TABLE

echo "== remove"
dpkg -r zuvo-helpers >/dev/null
# Purged too when something (a conffile) was kept.
if dpkg -s zuvo-helpers >/dev/null 2>&1; then dpkg --purge zuvo-helpers >/dev/null; fi
! dpkg -s zuvo-helpers >/dev/null 2>&1 || fail "zuvo-helpers is still known to dpkg"
while read -r f; do
  [[ $f == /. || $f == /usr || $f == /usr/* && -d $f && ! -L $f ]] && continue  # shared folders stay
  [[ -e $f || -L $f ]] && fail "left behind: $f"
done <"$scratch/files"
for d in "/usr/lib/$multiarch/zuvo" /usr/share/zuvo /usr/share/doc/zuvo-helpers; do
  [[ ! -e $d ]] || fail "left behind: $d"
done

((failures == 0)) || { echo "$failures failures" >&2; exit 1; }
echo "package: installed, used and removed cleanly"
