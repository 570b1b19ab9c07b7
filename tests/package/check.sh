#!/usr/bin/env bash
# Builds the Debian packages (with their unit tests, as a build daemon does), installs them with
# apt as a user would, runs a request of each kind and a short dictation from the installed
# programs, checks every line against the installed schemas, and removes the packages again,
# checking that nothing of them is left.
#   bash tests/package/check.sh [--no-build]   (--no-build: use the .debs already in the top folder)
set -euo pipefail
cd "$(dirname "$0")/../.."
top=$PWD
if [[ ${1:-} != --no-build ]]; then
  # The build runs its tests whatever the caller's DEB_BUILD_OPTIONS say.
  options=$(printf '%s\n' ${DEB_BUILD_OPTIONS:-} | grep -vx nocheck | tr '\n' ' ' || true)
  built=$(DEB_BUILD_OPTIONS=$options bash scripts/package.sh) || { echo "$built"; exit 1; }
  echo "$built"
  grep -q '^== unit tests during the build: .*tests passed' <<<"$built" ||
    { echo "FAIL: the package build ran no unit tests" >&2; exit 1; }
fi
debs=("$top"/zuvo-helpers_*.deb)
eds=("$top"/zuvo-helpers-eds_*.deb)
[[ -f ${debs[0]} && -f ${eds[0]} ]] || { echo "no packages in $top" >&2; exit 1; }

scratch=$(mktemp -d)
pulse_pid=
cleanup() {
  [[ -n $pulse_pid ]] && kill "$pulse_pid" 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

echo "== what each package asks for"
field() { dpkg-deb -f "$1" "$2" | tr -d '\n'; }
main_depends=$(field "${debs[0]}" Depends) eds_depends=$(field "${eds[0]}" Depends)
[[ $main_depends != *libecal* && $main_depends != *libedataserver* ]] ||
  fail "zuvo-helpers depends on the EDS libraries: $main_depends"
[[ $(field "${debs[0]}" Recommends) == *zuvo-helpers-eds* ]] ||
  fail "zuvo-helpers does not recommend zuvo-helpers-eds"
[[ $eds_depends == *libecal-2.0* && $eds_depends == *libedataserver-1.2* ]] ||
  fail "zuvo-helpers-eds does not depend on the EDS libraries: $eds_depends"
[[ $eds_depends == *"zuvo-helpers (= $(field "${debs[0]}" Version))"* ]] ||
  fail "zuvo-helpers-eds does not depend on its own zuvo-helpers: $eds_depends"
[[ $(field "${eds[0]}" Recommends) == *evolution-data-server* ]] ||
  fail "zuvo-helpers-eds does not recommend evolution-data-server"

echo "== install ${debs[0]##*/}"
install_debs() {
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q "$@" >"$scratch/apt.log" 2>&1 ||
    { cat "$scratch/apt.log" >&2; exit 1; }
}
install_debs "${debs[0]}"
dpkg -L zuvo-helpers >"$scratch/files"
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
for f in /usr/bin/zuvo-system /usr/bin/zuvo-speech "/usr/lib/$multiarch/zuvo/calendar.so" \
  /usr/share/zuvo/schemas/error.json /usr/share/zuvo/schemas/speech/result.json \
  /usr/share/bash-completion/completions/zuvo-system \
  /usr/share/bash-completion/completions/zuvo-speech /usr/share/doc/zuvo-helpers/copyright; do
  grep -qx "$f" "$scratch/files" || fail "the package does not install $f"
done
! grep -q calendar_eds "$scratch/files" || fail "zuvo-helpers installs the EDS module"
grep -qx 'License: MIT' /usr/share/doc/zuvo-helpers/copyright || fail "the copyright names no MIT licence"
for page in zuvo-system zuvo-speech; do
  file=$(man -w "$page" 2>/dev/null) || { fail "man $page finds no page"; continue; }
  # As lintian renders them: groff's warnings (a table too wide, a bad request, ...) count.
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$file" 2>&1 >/dev/null)
  [[ -z $warnings ]] || fail "man $page warns: $warnings"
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

echo "== install ${eds[0]##*/}: the desktop's calendars"
install_debs "${debs[0]}" "${eds[0]}"
dpkg -L zuvo-helpers-eds >"$scratch/eds-files"
grep -qx "/usr/lib/$multiarch/zuvo/calendar_eds.so" "$scratch/eds-files" ||
  fail "zuvo-helpers-eds does not install calendar_eds.so"
# A private bus without EDS on it: the module is loaded from the package with its libraries,
# finds no EDS, and the folder store answers alone.
printf '%s\n' '<busconfig><type>session</type>' "<listen>unix:dir=$scratch</listen>" \
  '<policy context="default"><allow send_destination="*"/><allow own="*"/></policy></busconfig>' \
  >"$scratch/bus.conf"
dbus-daemon --config-file="$scratch/bus.conf" --fork --print-address=3 --print-pid=4 \
  3>"$scratch/bus.address" 4>"$scratch/bus.pid"
bus_pid=$(cat "$scratch/bus.pid")
env HOME="$scratch/home" XDG_DATA_HOME="$scratch/data" XDG_CONFIG_HOME="$scratch/config" \
  XDG_CACHE_HOME="$scratch/cache" DBUS_SESSION_BUS_ADDRESS="$(head -n1 "$scratch/bus.address")" \
  LD_DEBUG=files LD_DEBUG_OUTPUT="$scratch/ld" \
  setsid -w /usr/bin/zuvo-system calendar calendars </dev/null >"$scratch/out" 2>"$scratch/err" &&
  status=0 || status=$?
printf '$ zuvo-system calendar calendars  (a bus without EDS)\n%s  (exit %s)\n' "$(cat "$scratch/out")" "$status"
kill "$bus_pid" 2>/dev/null || true
record zuvo-system "$status" "$scratch/out" calendar calendars
[[ $status == 0 && ! -s $scratch/err ]] || fail "calendar calendars with the EDS module: exit $status, $(cat "$scratch/err")"
grep -qx '{"calendars":\["Demo"\],"default":"Demo"}' "$scratch/out" || fail "the folder store did not answer alone"
cat "$scratch"/ld.* | grep -q "calendar_eds.so" || fail "calendar_eds.so was not loaded"
cat "$scratch"/ld.* | grep -q "libecal-2.0" || fail "calendar_eds.so did not load its libraries"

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
# In a folder with a file whose name has a blank, and with a language model of the user's own.
models="$scratch/data/zuvo/speech-models"
mkdir -p "$scratch/files-here" "$models/de_DE/model"
touch "$scratch/files-here/my report.pdf" "$models/de_DE/model/mdef" "$models/de_DE/de.lm.bin" \
  "$models/de_DE/de.dict"
completions() {  # the completions of a command line ending where the cursor is, joined by ","
  (cd "$scratch/files-here" && XDG_DATA_HOME="$scratch/data" bash -c '
    program=${1%% *}
    source "/usr/share/bash-completion/completions/$program"
    read -ra COMP_WORDS <<<"$1"; [[ $1 == *" " ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); "_${program//-/_}"; IFS=,; echo "${COMPREPLY[*]}"' _ "$1")
}
while IFS='|' read -r line want; do
  got=$(completions "$line")
  [[ $got == "$want" ]] || fail "completing '$line' gave '$got', not '$want'"
done <<'TABLE'
zuvo-system |bluetooth,appearance,brightness,calendar,pdf-text,opens-with
zuvo-system cal|calendar
zuvo-system calendar |status,request,calendars,events,add,remove
zuvo-system appearance d|dark
zuvo-system brightness |status
zuvo-system calendar events x |
zuvo-system pdf-text my|my report.pdf
zuvo-system opens-with my|my report.pdf
zuvo-speech |--lang,--interim,--continuous
zuvo-speech --interim --|--lang,--continuous
zuvo-speech --lang |de-DE,en-US
zuvo-speech --lang e|en-US
zuvo-speech --lang en-US --c|--continuous
TABLE

echo "== remove"
dpkg -r zuvo-helpers-eds zuvo-helpers >/dev/null
# Purged too when something (a conffile) was kept.
for package in zuvo-helpers-eds zuvo-helpers; do
  if dpkg -s "$package" >/dev/null 2>&1; then dpkg --purge "$package" >/dev/null; fi
  ! dpkg -s "$package" >/dev/null 2>&1 || fail "$package is still known to dpkg"
done
while read -r f; do
  [[ $f == /. || $f == /usr || $f == /usr/* && -d $f && ! -L $f ]] && continue  # shared folders stay
  [[ -e $f || -L $f ]] && fail "left behind: $f"
done < <(cat "$scratch/files" "$scratch/eds-files")
for d in "/usr/lib/$multiarch/zuvo" /usr/share/zuvo /usr/share/doc/zuvo-helpers \
  /usr/share/doc/zuvo-helpers-eds; do
  [[ ! -e $d ]] || fail "left behind: $d"
done

((failures == 0)) || { echo "$failures failures" >&2; exit 1; }
echo "package: installed, used and removed cleanly"
