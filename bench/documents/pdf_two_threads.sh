#!/usr/bin/env bash
# Where the CPU time of pdf-text's second thread goes, for one kind of PDF (groff-ps2pdf unless
# named): the same file read
#   - by one process on one core (one thread), on the first core and on the second,
#   - by two such processes at once, one on each core (two threads' worth of work that share
#     nothing but the machine),
#   - by one process on both cores (two threads that share the process: its allocator, its
#     poppler state, its one copy of the file),
# each RUNS times in turn, with the CPU time (user + system), page faults and context switches
# of each process from /usr/bin/time; then the futex calls of the two-thread run (strace), and
# the functions whose CPU time grows from one thread to two (perf record, cpu-clock).
#   bench/documents/pdf_two_threads.sh [BUILD_DIR] [RUNS] [KIND]
# Needs linux-perf and strace besides what pdf_text.sh needs.
set -euo pipefail
cd "$(dirname "$0")/../.."
source bench/lib.sh
build=${1:-build}
runs=${2:-20}
kind=${3:-groff-ps2pdf}
bin=$(bench_binary "$build" bin/zuvo-system)
bench_scratch
rt=()
if [[ $(id -u) == 0 ]] && chrt -f 10 true 2>/dev/null; then rt=(chrt -f 10); fi
/usr/bin/python3 bench/documents/make_kinds.py "$scratch" 300 "$kind" >/dev/null
pdf=$scratch/$kind.pdf
echo "# $kind, $runs runs of each, in turn; $(date -u '+%F %H:%M UTC'), load $(cut -d' ' -f1-3 /proc/loadavg); ${rt[*]:-normal priority}"

measure() {  # measure LABEL CPUS: one process, its figures on one line
  "${rt[@]}" /usr/bin/time -f "$1 %e %U %S %R %c %w" taskset -c "$2" "$bin" pdf-text "$pdf" 2>&1 >/dev/null | tail -1
}
for ((i = 0; i < runs; i++)); do
  measure one-thread 0
  measure one-thread-on-core-1 1
  # Two processes at once, one on each core.
  measure side-by-side 0 >"$scratch/a" &
  measure side-by-side 1 >"$scratch/b"
  wait
  cat "$scratch/a" "$scratch/b"
  measure two-threads 0,1
done >"$scratch/runs.txt"
/usr/bin/python3 - "$scratch/runs.txt" <<'PY'
import statistics, sys
rows = {}
for line in open(sys.argv[1]):
    label, wall, user, sys_, faults, invol, vol = line.split()
    rows.setdefault(label, []).append((float(wall), float(user) + float(sys_), int(faults), int(invol), int(vol)))
one = statistics.median(r[1] for r in rows["one-thread"])
print("| run | wall, median ms | CPU (user + sys), median ms | x one thread's CPU | page faults | context switches (involuntary + voluntary) |")
print("|---|---:|---:|---:|---:|---:|")
for label in ("one-thread", "one-thread-on-core-1", "side-by-side", "two-threads"):
    r = rows[label]
    med = lambda k: statistics.median(x[k] for x in r)
    print(f"| {label} | {med(0) * 1e3:.0f} | {med(1) * 1e3:.0f} | {med(1) / one:.3f} | {med(2):.0f} | {med(3):.0f} + {med(4):.0f} |")
PY

echo
echo "futex calls of one two-thread run (strace -f -c):"
strace -f -c -e trace=futex -o "$scratch/strace.txt" taskset -c 0,1 "$bin" pdf-text "$pdf" >/dev/null
sed -n '/futex/p' "$scratch/strace.txt"

echo
echo "CPU time by function, one thread against two (perf record -e cpu-clock, 10 runs each; ms):"
for cpus in 0 0,1; do
  for ((i = 0; i < 10; i++)); do
    perf record -q -e cpu-clock -F 5000 -o "$scratch/perf-$cpus-$i.data" taskset -c "$cpus" "$bin" pdf-text "$pdf" \
      >/dev/null 2>&1
    perf report -q -i "$scratch/perf-$cpus-$i.data" --comm zuvo-system --no-children --sort dso \
      -F overhead,sample,dso --stdio 2>/dev/null | sed 's/^/D /' >>"$scratch/report-$cpus.txt"
    perf report -q -i "$scratch/perf-$cpus-$i.data" --comm zuvo-system --no-children --sort symbol \
      -F overhead,sample,symbol --stdio 2>/dev/null | sed 's/^/S /' >>"$scratch/report-$cpus.txt"
  done
done
/usr/bin/python3 - "$scratch/report-0.txt" "$scratch/report-0,1.txt" <<'PY'
import collections, re, sys
def load(path):
    dsos, syms = collections.Counter(), collections.Counter()
    for line in open(path):
        m = re.match(r"([DS])\s+[\d.]+%\s+(\d+)\s+(.*\S)", line)
        if not m:
            continue
        ms = int(m.group(2)) / 5 / 10  # samples at 5 kHz over 10 runs: ms a run
        (dsos if m.group(1) == "D" else syms)[re.sub(r"\s+", " ", m.group(3))] += ms
    return dsos, syms
(od, os_), (td, ts) = load(sys.argv[1]), load(sys.argv[2])
print(f"total: one thread {sum(od.values()):.1f} ms, two threads {sum(td.values()):.1f} ms")
for title, one, two, n in (("library", od, td, 6), ("function", os_, ts, 15)):
    print(f"| {title} | one thread | two threads | grows by |")
    print("|---|---:|---:|---:|")
    for k in sorted(set(one) | set(two), key=lambda k: -(two[k] - one[k]))[:n]:
        print(f"| {k[:70]} | {one[k]:.1f} | {two[k]:.1f} | {two[k] - one[k]:+.1f} |")
PY
