#!/usr/bin/env bash
# calendar events over a one-month window on a generated store of 10,000 events, whole
# process, beside khal on the same folders. Both run warm: zuvo's index and khal's cache are
# built by a first run. usage: bench/calendar/run.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build}
bin=$PWD/$build/bin/zuvo-system
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

export XDG_DATA_HOME=$scratch/data XDG_CONFIG_HOME=$scratch/config XDG_CACHE_HOME=$scratch/cache
export TZ=Europe/Berlin LC_ALL=C.UTF-8
root=$XDG_DATA_HOME/zuvo/calendars
/usr/bin/python3 bench/calendar/make_store.py "$root" 10000
mkdir -p "$XDG_CONFIG_HOME/zuvo"
echo calendars=granted >"$XDG_CONFIG_HOME/zuvo/privacy"

conf=$scratch/khal.conf
{
  echo "[calendars]"
  for c in home work club; do printf '[[%s]]\npath = %s/%s\n' "$c" "$root" "$c"; done
  printf '[locale]\ntimeformat = %%H:%%M\ndateformat = %%Y-%%m-%%d\nlongdateformat = %%Y-%%m-%%d\n'
  printf 'datetimeformat = %%Y-%%m-%%d %%H:%%M\nlongdatetimeformat = %%Y-%%m-%%d %%H:%%M\n'
  printf 'local_timezone = Europe/Berlin\ndefault_timezone = Europe/Berlin\n'
  printf '[sqlite]\npath = %s/khal.db\n' "$scratch"
} >"$conf"

zuvo=("$bin" calendar events 2025-03-01T00:00 2025-04-01T00:00)
khal=(khal -c "$conf" list 2025-03-01 2025-03-31)

echo "cold (first run: zuvo builds its index, khal its cache):"
/usr/bin/time -f "  zuvo-system %e s" "${zuvo[@]}" >/dev/null
/usr/bin/time -f "  khal        %e s" "${khal[@]}" >/dev/null
echo "events in the window: $("${zuvo[@]}" | /usr/bin/python3 -c 'import json,sys; print(len(json.load(sys.stdin)["events"]))') (first 100 kept)"
hyperfine -N --warmup 3 --runs 20 "${zuvo[*]}"
hyperfine -N --warmup 1 --runs 3 "${khal[*]}"
