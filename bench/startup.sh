#!/usr/bin/env bash
# Whole-process start-up of zuvo-system requests beside a minimal C++ program that prints one
# line: every request is a new process, so this is the latency the host sees.
# usage: bench/startup.sh [BUILD_DIR]    (a plain, non-sanitizer build)
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/lib.sh
build=${1:-build}
sys=$(bench_binary "$build" bin/zuvo-system)
hello=$(bench_binary "$build" bench-bin/bench_hello)
bench_scratch
# Requests run against empty private settings, so nothing on this machine is touched.
bench_private_home
export GSETTINGS_BACKEND=keyfile

# One argument vector per line; each request's own section adds its lines here.
requests=(
  "$sys"
  "$sys pdf-text $scratch/missing.pdf"    # opens lib/zuvo/pdf_poppler.so (poppler), nothing else
  "$sys opens-with $scratch/missing.pdf"  # opens lib/zuvo/default_app_gio.so (GIO), nothing else
  "$sys brightness status"                # opens lib/zuvo/DisplayServices.so (sysfs only), no GIO
  "$sys appearance status"                # opens lib/zuvo/user_defaults.so (GIO), no framework
  "$sys calendar status"                  # reads the privacy file; no libical, no GLib
)

cmds=("$hello")
for r in "${requests[@]}"; do cmds+=("$r"); done
hyperfine -N -i --warmup 20 --runs 300 --export-json "$scratch/out.json" "${cmds[@]}" >/dev/null
/usr/bin/python3 - "$scratch/out.json" <<'PY'
import json, sys
results = json.load(open(sys.argv[1]))["results"]
base = results[0]["median"]
print(f"{'command':60} {'median ms':>10} {'mean ms':>8} {'x minimal':>10}")
for r in results:
    cmd = r["command"].split("/bin/", 1)[-1]
    print(f"{cmd[-60:]:60} {r['median']*1e3:10.2f} {r['mean']*1e3:8.2f} {r['median']/base:10.2f}")
PY
