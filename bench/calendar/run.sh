#!/usr/bin/env bash
# `calendar events` over one month (March 2025) on generated stores, whole process, for each
# kind of store that make_store.py writes (all five unless named), beside `khal list` for the
# same month on the same folders when the store holds at most 10,000 events (khal takes
# minutes beyond) and is not of the daily kind (where khal takes a minute a query). Prints,
# for each kind: the first query (zuvo builds its index, khal its cache), the warm queries
# (hyperfine), and the peak resident size of each.
#   bench/calendar/run.sh [BUILD_DIR] [COUNT] [KIND ...]
# As root the timed commands run under `chrt -f 10`, so that other work waits for them.
set -euo pipefail
cd "$(dirname "$0")/../.."
source bench/lib.sh
build=${1:-build}
count=${2:-10000}
shift $(($# < 2 ? $# : 2))
kinds=("$@")
((${#kinds[@]})) || kinds=(mixed weekly20 outlook daily single)
bin=$(bench_binary "$build" bin/zuvo-system)
bench_scratch
bench_private_home
bench_grant calendars
rt=()
if [[ $(id -u) == 0 ]] && chrt -f 10 true 2>/dev/null; then rt=(chrt -f 10); fi

export TZ=Europe/Berlin LC_ALL=C.UTF-8
root=$XDG_DATA_HOME/zuvo/calendars
zuvo=("$bin" calendar events 2025-03-01T00:00 2025-04-01T00:00)
khal=(khal -c "$scratch/khal.conf" list 2025-03-01 2025-03-31)

echo "# calendar events, one month, $count events in 5 calendars, $(date -u '+%F %H:%M UTC')"
echo "# $(lscpu | sed -n 's/^Model name: *//p'), $(nproc) cores; ${rt[*]:-normal priority}; load $(cut -d' ' -f1-3 /proc/loadavg)"
for kind in "${kinds[@]}"; do
  rm -rf "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$scratch/khal.db"
  /usr/bin/python3 bench/calendar/make_store.py "$root" "$count" "$kind"
  {
    echo "[calendars]"
    for c in "$root"/*/; do c=${c%/}; printf '[[%s]]\npath = %s\n' "${c##*/}" "$c"; done
    printf '[locale]\ntimeformat = %%H:%%M\ndateformat = %%Y-%%m-%%d\nlongdateformat = %%Y-%%m-%%d\n'
    printf 'datetimeformat = %%Y-%%m-%%d %%H:%%M\nlongdatetimeformat = %%Y-%%m-%%d %%H:%%M\n'
    printf 'local_timezone = Europe/Berlin\ndefault_timezone = Europe/Berlin\n'
    printf '[sqlite]\npath = %s/khal.db\n' "$scratch"
  } >"$scratch/khal.conf"
  sync
  # The files were just written: wait until their change times are old enough for the index
  # to trust them (it parses files changed in the last 2 s again).
  sleep 3
  echo
  echo "## $kind: $(du -sh "$root" | cut -f1) in $(find "$root" -name '*.ics' | wc -l) files"
  "${rt[@]}" /usr/bin/time -f "first query (builds the index): %e s wall, %U s user, %S s sys, peak %M KiB" \
    "${zuvo[@]}" >/dev/null
  echo "index: $(du -sh "$XDG_CACHE_HOME" | cut -f1); occurrences listed: $("${zuvo[@]}" |
    /usr/bin/python3 -c 'import json,sys; print(len(json.load(sys.stdin)["events"]))') (the earliest 100 are kept)"
  "${rt[@]}" hyperfine -N --style basic --warmup 5 --runs 30 -n "zuvo-system calendar events, warm" "${zuvo[*]}" |
    grep -E 'Time|Range'
  /usr/bin/time -f "warm query: peak %M KiB" "${zuvo[@]}" >/dev/null
  # khal: at most 10,000 events, and not the daily kind (six minutes to build its cache, a
  # minute a query)
  if ((count <= 10000)) && [[ $kind != daily ]]; then
    # khal's own warnings (it refuses no file of these kinds) would drown the figures: last line only
    "${rt[@]}" /usr/bin/time -f "khal first run (builds its cache): %e s wall, peak %M KiB" "${khal[@]}" 2>&1 >/dev/null |
      tail -1
    "${rt[@]}" hyperfine -N --style basic --runs 2 -n "khal list, warm" "${khal[*]}" | grep -E 'Time|Range'
    /usr/bin/time -f "khal warm: peak %M KiB" "${khal[@]}" 2>&1 >/dev/null | tail -1
  fi
done
echo
echo "# load after: $(cut -d' ' -f1-3 /proc/loadavg)"
