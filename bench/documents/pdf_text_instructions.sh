#!/usr/bin/env bash
# Instructions executed, counted by valgrind's callgrind, which no other load on the machine
# changes: `pdftotext FILE -` and `zuvo-system pdf-text` on one core, then pdf-text with two
# threads counted per thread, for each kind of PDF that make_kinds.py typesets:
#   bench/documents/pdf_text_instructions.sh [BUILD_DIR] [PAGES] [KIND ...]
# "2-thread bound" is pdftotext's count over the larger of the two threads' counts: the
# speed-up two cores would give if instructions were all that time depended on. valgrind runs
# one thread at a time; with --fair-sched the threads take turns, so they share the pages as
# they do when they run at once (without it one thread may read most of them).
set -euo pipefail
cd "$(dirname "$0")/../.."
source bench/lib.sh
build=${1:-build}
pages=${2:-300}
shift $(($# < 2 ? $# : 2))
bin=$(bench_binary "$build" bin/zuvo-system)
bench_scratch
/usr/bin/python3 bench/documents/make_kinds.py "$scratch" "$pages" "$@" >"$scratch/kinds.txt"

count() {  # count OUT CPUS COMMAND...: each thread's count, one per line
  local out=$1 cpus=$2
  shift 2
  taskset -c "$cpus" valgrind --tool=callgrind --separate-threads=yes --fair-sched=yes \
    --callgrind-out-file="$scratch/$out" "$@" >/dev/null 2>&1
  for f in "$scratch/$out"*; do sed -n 's/^summary: //p' "$f"; done
}

echo "| kind | pdftotext | pdf-text, 1 core | x | pdf-text, 2 threads: total (thread 1 + thread 2) | 2-thread bound |"
echo "|---|---:|---:|---:|---:|---:|"
while IFS=$'\t' read -r kind _; do
  pdf=$scratch/$kind.pdf
  peer=$(count peer 0 pdftotext "$pdf" - | paste -sd+ | bc)
  one=$(count one 0 "$bin" pdf-text "$pdf" | paste -sd+ | bc)
  mapfile -t threads < <(count two 0,1 "$bin" pdf-text "$pdf")
  /usr/bin/python3 - "$kind" "$peer" "$one" "${threads[@]}" <<'PY'
import sys
kind, peer, one, *threads = sys.argv[1:]
peer, one, threads = int(peer), int(one), [int(t) for t in threads]
m = lambda n: f"{n / 1e6:,.0f} M"
print(f"| {kind} | {m(peer)} | {m(one)} | {peer / one:.3f} | {m(sum(threads))} "
      f"({' + '.join(m(t) for t in threads)}) | {peer / max(threads):.2f} |")
PY
done <"$scratch/kinds.txt"
