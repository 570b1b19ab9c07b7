#!/usr/bin/env bash
# zuvo-speech as the host sees it, over a private PulseAudio server: the time from starting
# the process to its "start" line (permission, model load, microphone), the time from the
# end of the played recording to the final result (the 1.6 s pause included), and the
# process's peak resident memory. Usage: bash bench/speech/process.sh [BUILD_DIR] [RUNS]
set -euo pipefail
cd "$(dirname "$0")/../.."
source bench/lib.sh
speech=$(bench_binary "${1:-build}" bin/zuvo-speech)
runs=${2:-5}
recording=/usr/share/pocketsphinx/test/data/goforward.raw
bench_scratch
export XDG_CONFIG_HOME=$scratch/config
bench_grant speech
pulse=$scratch/pulse
source scripts/private-pulse.sh
# shellcheck disable=SC2016  # expanded when the script ends
bench_at_exit 'kill "${pulse_pid:-}" 2>/dev/null'
start_private_pulse "$pulse"
now() { date +%s.%N; }

echo "| run | start line ms | end of audio -> final ms | peak memory MiB |"
echo "|---|---|---|---|"
for run in $(seq "$runs"); do
  rm -f "$scratch/control"
  mkfifo "$scratch/control"
  began=$(now)
  # exec all the way down: $! is the helper itself, whose memory is read below.
  (exec env PULSE_SERVER="unix:$pulse/native" PULSE_CLIENTCONFIG=/dev/null LANG=C "$speech") \
    <"$scratch/control" >"$scratch/events" &
  speech_pid=$!
  exec 3>"$scratch/control"
  until grep -q '"start"' "$scratch/events" 2>/dev/null; do sleep 0.005; done
  started=$(now)
  until sound pactl list source-outputs | grep -q 'application.name = "Zuvo Speech"'; do
    sleep 0.05
  done
  sound paplay --raw --rate=16000 --channels=1 --format=s16le "$recording"
  played=$(now)
  peak=0
  until grep -q '"final":true' "$scratch/events"; do
    peak=$(awk '/VmHWM/ {print $2}' "/proc/$speech_pid/status" 2>/dev/null || echo "$peak")
    sleep 0.005
  done
  final=$(now)
  wait "$speech_pid" || true
  exec 3>&-
  awk -v r="$run" -v b="$began" -v s="$started" -v p="$played" -v f="$final" -v m="$peak" \
    'BEGIN { printf "| %d | %.0f | %.0f | %.0f |\n", r, (s-b)*1000, (f-p)*1000, m/1024 }'
done
kill "$pulse_pid"
wait "$pulse_pid" || true
