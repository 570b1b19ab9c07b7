#!/usr/bin/env bash
# Whole-process timing of `zuvo-system pdf-text` beside `pdftotext FILE -`, side by side, run
# after run in turn, for each kind of PDF that make_kinds.py typesets (300 pages unless given), on
# one core (taskset) and on all cores, then the peak resident size of each:
#   bench/documents/pdf_text.sh [BUILD_DIR] [RUNS] [PAGES] [KIND | FILE.pdf ...]
# A FILE.pdf is timed as it is, beside the kinds named (none of them when only files are
# given): PDFs that other people made, such as bench/documents/debian_manuals.sh fetches.
# Checks first, for each kind, that pdf-text gives pdftotext's text (its pages joined with one
# blank line) and the same text on one core as on all of them.
# Needs groff, ghostscript, poppler-utils and python3-gi-cairo
# (scripts/deps.sh installs them). Run it as root to have it scheduled ahead of other work
# (chrt -f 10), as the figures in bench/README.md were; elsewhere it runs at normal priority.
set -euo pipefail
cd "$(dirname "$0")/../.."
source bench/lib.sh
build=${1:-build}
runs=${2:-30}
pages=${3:-300}
shift $(($# < 3 ? $# : 3))
bin=$(bench_binary "$build" bin/zuvo-system)
bench_scratch

rt=()
if [[ $(id -u) == 0 ]] && chrt -f 10 true 2>/dev/null; then rt=(chrt -f 10); fi

kinds=() files=()
for arg in "$@"; do
  if [[ $arg == *.pdf ]]; then files+=("$arg"); else kinds+=("$arg"); fi
done
: >"$scratch/kinds.txt"
if ((${#kinds[@]} || !${#files[@]})); then
  /usr/bin/python3 bench/documents/make_kinds.py "$scratch" "$pages" "${kinds[@]}" >"$scratch/kinds.txt"
fi
for file in "${files[@]}"; do
  name=$(basename "$file" .pdf)
  cp "$file" "$scratch/$name.pdf"
  printf '%s\t%s, %s pages, given\n' "$name" \
    "$(pdfinfo "$file" | sed -n 's/^Producer: *//p')" "$(pdfinfo "$file" | sed -n 's/^Pages: *//p')" \
    >>"$scratch/kinds.txt"
done
cores=$(nproc)
echo "# pdf-text beside pdftotext, $pages pages, $(date -u '+%F %H:%M UTC'), load: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "# $(lscpu | sed -n 's/^Model name: *//p'), $cores cores; ${rt[*]:-normal priority}"

while IFS=$'\t' read -r kind what; do
  pdf=$scratch/$kind.pdf
  echo
  echo "## $kind: $what ($(stat -c %s "$pdf") bytes)"
  taskset -c 0 "$bin" pdf-text "$pdf" >"$scratch/one.json"
  "$bin" pdf-text "$pdf" >"$scratch/all.json"
  cmp -s "$scratch/one.json" "$scratch/all.json" || { echo "$kind: one core and all cores disagree" >&2; exit 1; }
  /usr/bin/python3 - "$pdf" "$scratch/one.json" <<'PY'
import json, subprocess, sys
got = json.load(open(sys.argv[2]))
peer = subprocess.run(["pdftotext", sys.argv[1], "-"], check=True, capture_output=True).stdout
pages = peer.decode().split("\f")[:-1]
if got["text"] != "\n\n".join(p for p in pages if p) or got["pages"] != len(pages):
    sys.exit(sys.argv[1] + ": pdf-text and pdftotext disagree")
print(f"same text as pdftotext: {len(got['text'].encode())} bytes from {got['pages']} pages")
PY

  # Run after run in turn (interleave.py), so that the load's swings fall on both alike.
  "${rt[@]}" /usr/bin/python3 bench/documents/interleave.py "$runs" 3 \
    "pdftotext, 1 core" "taskset -c 0 pdftotext $pdf -" \
    "zuvo-system pdf-text, 1 core" "taskset -c 0 $bin pdf-text $pdf"
  "${rt[@]}" /usr/bin/python3 bench/documents/interleave.py "$runs" 3 \
    "pdftotext, $cores cores" "pdftotext $pdf -" \
    "zuvo-system pdf-text, $cores cores" "$bin pdf-text $pdf"
  for run in "pdftotext:pdftotext $pdf -" \
             "zuvo-system pdf-text, 1 core:taskset -c 0 $bin pdf-text $pdf" \
             "zuvo-system pdf-text, $cores cores:$bin pdf-text $pdf"; do
    rss=$(/usr/bin/time -f %M ${run#*:} 2>&1 >/dev/null | tail -1)
    echo "peak RSS ${run%%:*}: $rss KiB"
  done
done <"$scratch/kinds.txt"
echo
echo "# load after: $(cut -d' ' -f1-3 /proc/loadavg)"
