#!/usr/bin/env bash
# The recogniser's real-time factor and its endAudio -> final delay on a quiet machine and with
# CPU hogs beside it (one busy loop per core, twice over: a load average of about 4 on two
# cores added to whatever else runs). The hogs are killed when the script ends, however it
# ends. Usage: bash bench/speech/under_load.sh [BUILD_DIR] [HOGS]
set -euo pipefail
cd "$(dirname "$0")/../.."
source bench/lib.sh
bench=$(bench_binary "${1:-build}" bench-bin/bench_speech_recognizer)
hogs=${2:-$(($(nproc) * 2))}
hog_pids=()
stop_hogs() { for pid in "${hog_pids[@]}"; do kill "$pid" 2>/dev/null || true; done; hog_pids=(); }
trap stop_hogs EXIT
trap "exit 1" INT TERM  # so that the EXIT trap runs when the script is killed too

echo "## without hogs (load average $(cut -d' ' -f1 /proc/loadavg))"
"$bench" 2>/dev/null
for _ in $(seq "$hogs"); do
  timeout 600 sh -c 'while :; do :; done' &
  hog_pids+=($!)
done
sleep 2
echo "## with $hogs CPU hogs (load average $(cut -d' ' -f1 /proc/loadavg))"
"$bench" 2>/dev/null
echo "(load average at the end $(cut -d' ' -f1 /proc/loadavg))"
