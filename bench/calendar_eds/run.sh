#!/usr/bin/env bash
# calendar events over one month of 10,000 events kept by Evolution Data Server, whole
# process, beside EDS's own client API asking for the same occurrences (bench_eds_instances),
# on a private session bus with EDS started there by D-Bus activation. Cold: a fresh bus for
# each run, so the run pays for starting EDS's registry and calendar factory. Warm: EDS
# running. The two commands take turns, run after run, cold and warm, so that a change in the
# machine's load falls on both alike; the peak resident size of each comes from /usr/bin/time.
# As root they run under `chrt -f 10`.
# usage: bench/calendar_eds/run.sh [BUILD_DIR] [COLD_RUNS] [WARM_RUNS]
set -euo pipefail
cd "$(dirname "$0")/../.."
source bench/lib.sh
build=${1:-build}
cold_runs=${2:-5}
warm_runs=${3:-15}
zuvo_bin=$(bench_binary "$build" bin/zuvo-system)
eds_bin=$(bench_binary "$build" bench-bin/bench_eds_instances)
bench_scratch
bus_pid=
stop_bus() {
  if [[ -n $bus_pid ]]; then
    kill -- "-$bus_pid" 2>/dev/null || true
    wait "$bus_pid" 2>/dev/null || true
    sleep 0.2
    kill -KILL -- "-$bus_pid" 2>/dev/null || true
    bus_pid=
  fi
}
bench_at_exit stop_bus

bench_private_home
export XDG_RUNTIME_DIR=$scratch/run TZ=Europe/Berlin LC_ALL=C.UTF-8 GSETTINGS_BACKEND=memory
mkdir -p "$XDG_CONFIG_HOME/evolution/sources" "$XDG_DATA_HOME/evolution/calendar/bench" \
  "$XDG_RUNTIME_DIR" "$scratch/bus" "$scratch/services"
bench_grant calendars
printf '[Data Source]\nDisplayName=Bench\nEnabled=true\nParent=local-stub\n\n[Calendar]\nBackendName=local\n' \
  >"$XDG_CONFIG_HOME/evolution/sources/bench.source"
/usr/bin/python3 bench/calendar_eds/make_calendar.py "$XDG_DATA_HOME/evolution/calendar/bench/calendar.ics" 10000
for s in Sources5:evolution-source-registry Calendar8:evolution-calendar-factory \
         AddressBook10:evolution-addressbook-factory; do
  printf '[D-BUS Service]\nName=org.gnome.evolution.dataserver.%s\nExec=/usr/libexec/%s\n' "${s%%:*}" "${s#*:}" \
    >"$scratch/services/org.gnome.evolution.dataserver.${s%%:*}.service"
done
cat >"$scratch/bus.conf" <<CONF
<busconfig><type>session</type><listen>unix:dir=$scratch/bus</listen>
<servicedir>$scratch/services</servicedir>
<policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/>
<allow own="*"/></policy></busconfig>
CONF

start_bus() {
  : >"$scratch/address"
  setsid dbus-daemon --config-file="$scratch/bus.conf" --nofork --print-address=3 3>"$scratch/address" \
    >/dev/null 2>&1 &
  bus_pid=$!
  until [[ -s $scratch/address ]]; do sleep 0.02; done
  export DBUS_SESSION_BUS_ADDRESS=$(head -1 "$scratch/address")
}

from=$(date -d '2025-03-01 00:00' +%s) to=$(date -d '2025-04-01 00:00' +%s)
zuvo=("$zuvo_bin" calendar events 2025-03-01T00:00 2025-04-01T00:00)
eds=("$eds_bin" "$from" "$to")

rt=()
if [[ $(id -u) == 0 ]] && chrt -f 10 true 2>/dev/null; then rt=(chrt -f 10); fi
echo "# $(date -u '+%F %H:%M UTC'), $(lscpu | sed -n 's/^Model name: *//p'), $(nproc) cores; ${rt[*]:-normal priority}; load $(cut -d' ' -f1-3 /proc/loadavg)"

echo "cold (a fresh bus each run: EDS is started by activation), $cold_runs runs each, in turn:"
cold() {  # cold NAME COMMAND...: one run on a fresh bus; prints the wall time and peak
  local name=$1
  shift
  start_bus
  "${rt[@]}" /usr/bin/time -f "$name %e %M" "$@" 2>&1 >/dev/null | tail -1
  stop_bus
}
for ((i = 0; i < cold_runs; i++)); do
  if ((i % 2)); then cold eds "${eds[@]}"; cold zuvo "${zuvo[@]}"
  else cold zuvo "${zuvo[@]}"; cold eds "${eds[@]}"; fi
done >"$scratch/cold.txt"
/usr/bin/python3 - "$scratch/cold.txt" <<'PY'
import statistics, sys
runs = {}
for line in open(sys.argv[1]):
    name, wall, peak = line.split()
    runs.setdefault(name, []).append((float(wall), int(peak)))
for name in ("zuvo", "eds"):
    walls = [w for w, _ in runs[name]]
    print(f"  {name}: {' '.join(f'{w:.2f}' for w in walls)} s; median {statistics.median(walls):.2f} s, "
          f"peak {max(p for _, p in runs[name])} KiB")
print(f"  zuvo / eds, medians: {statistics.median(w for w, _ in runs['zuvo']) / statistics.median(w for w, _ in runs['eds']):.2f}")
PY

start_bus
echo "occurrences EDS gives for the month: $("${eds[@]}")"
echo "events zuvo-system lists: $("${zuvo[@]}" | /usr/bin/python3 -c 'import json,sys; print(len(json.load(sys.stdin)["events"]))') (first 100 kept)"
echo "warm (EDS running), $warm_runs runs each, in turn: | command | mean ± σ | median | min | CPU | (ms)"
"${rt[@]}" /usr/bin/python3 bench/documents/interleave.py "$warm_runs" 2 \
  "zuvo-system calendar events" "${zuvo[*]}" "bench_eds_instances (EDS's client API)" "${eds[*]}"
for name in zuvo eds; do
  if [[ $name == zuvo ]]; then cmd=("${zuvo[@]}"); else cmd=("${eds[@]}"); fi
  /usr/bin/time -f "warm peak $name: %M KiB" "${cmd[@]}" 2>&1 >/dev/null | tail -1
done
echo "# load after: $(cut -d' ' -f1-3 /proc/loadavg)"
