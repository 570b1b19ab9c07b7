#!/usr/bin/env bash
# Installs what is needed, builds, and runs a request of each kind on local defaults: no
# desktop and no hardware needed. Scratch data goes to a temporary folder.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
bash scripts/build.sh build
bin=$PWD/build/bin
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

show() {
  printf '$ %s\n' "$*"
  "$@" && status=0 || status=$?
  printf '  (exit %s)\n' "$status"
}

show "$bin/zuvo-system"

# Settings, as this machine has them: with no BlueZ, no desktop and no backlight, Bluetooth
# reads as off, the appearance as light, and there is no built-in panel to dim.
show "$bin/zuvo-system" bluetooth status
show "$bin/zuvo-system" appearance status
show "$bin/zuvo-system" brightness status

# Documents: a PDF typeset here, its text, and the application that would open it.
printf '.NH\nZuvo on Linux\n.PP\nThis page was typeset by groff for the demo.\n.bp\n.PP\nA second page.\n' \
  | groff -ms -Tps | ps2pdf - "$scratch/demo report.pdf"
show "$bin/zuvo-system" pdf-text "$scratch/demo report.pdf"
show "$bin/zuvo-system" opens-with "$scratch/demo report.pdf"
show "$bin/zuvo-system" opens-with "$scratch/not yet written.txt"
# The same PDF once the desktop knows an application for PDFs (an entry of the demo's own).
mkdir -p "$scratch/share/applications"
printf '[Desktop Entry]\nType=Application\nName=Demo Viewer\nExec=true %%f\nMimeType=application/pdf;\n' \
  >"$scratch/share/applications/demo-viewer.desktop"
printf '[MIME Cache]\napplication/pdf=demo-viewer.desktop;\n' >"$scratch/share/applications/mimeinfo.cache"
show env XDG_DATA_HOME="$scratch/share" "$bin/zuvo-system" opens-with "$scratch/demo report.pdf"

# Speech: a shipped recording ("go forward ten meters") dictated through a private sound
# server whose microphone hears what is played to its output. The demo gives the permission
# answer ahead in its own privacy file; a user is asked on first use.
pulse=$scratch/pulse
mkdir -p "$scratch/config/zuvo"
source scripts/private-pulse.sh
trap 'kill "${pulse_pid:-}" 2>/dev/null || true; rm -rf "$scratch"' EXIT
start_private_pulse "$pulse"
echo "speech=granted" >"$scratch/config/zuvo/privacy"
recording=/usr/share/pocketsphinx/test/data/goforward.raw
printf '$ %s\n' "$bin/zuvo-speech --lang en-US --interim   (hearing $recording)"
mkfifo "$scratch/control"
sound env XDG_CONFIG_HOME="$scratch/config" "$bin/zuvo-speech" --lang en-US --interim \
  <"$scratch/control" >"$scratch/events" &
speech_pid=$!
exec 3>"$scratch/control"  # its standard input stays open, as the host keeps it
for _ in $(seq 200); do
  sound pactl list source-outputs | grep -q 'application.name = "Zuvo Speech"' && break
  sleep 0.1
done
sound paplay --raw --rate=16000 --channels=1 --format=s16le "$recording"
wait "$speech_pid" && status=0 || status=$?
exec 3>&-
sed 's/^/  /' "$scratch/events"
printf '  (exit %s)\n' "$status"
kill "$pulse_pid"
wait "$pulse_pid" || true

# Calendars: a scratch store under a temporary XDG_DATA_HOME, with the user's answer recorded
# as "calendar request" would record it.
cal=(env XDG_DATA_HOME="$scratch/data" XDG_CONFIG_HOME="$scratch/calendar-config"
  XDG_CACHE_HOME="$scratch/cache" TZ=Europe/Berlin "$bin/zuvo-system")
mkdir -p "$scratch/data/zuvo/calendars/demo" "$scratch/calendar-config/zuvo"
echo "Demo" >"$scratch/data/zuvo/calendars/demo/displayname"
show "${cal[@]}" calendar status
echo "calendars=granted" >"$scratch/calendar-config/zuvo/privacy"
show "${cal[@]}" calendar status
show "${cal[@]}" calendar calendars
show "${cal[@]}" calendar add '{"title":"Demo lunch","start":"2025-03-14T12:30","end":"2025-03-14T13:15","allDay":false,"location":"Café"}'
show "${cal[@]}" calendar events 2025-03-14T00:00 2025-03-15T00:00
