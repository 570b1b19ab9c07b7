#!/usr/bin/env bash
# Whole-process timing of `zuvo-system pdf-text` beside `pdftotext FILE -` on a 200-page text
# PDF, on one core (taskset) and on all cores: bench/documents/pdf_text.sh [BUILD_DIR] [RUNS]
# Checks first that the text is the same whichever number of threads reads it.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build}
runs=${2:-30}
bin=$PWD/$build/bin/zuvo-system
[[ -x $bin ]] || { echo "build first: $bin is missing" >&2; exit 1; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
pdf=$scratch/text-200.pdf
bash bench/documents/make_text_pdf.sh "$pdf" 200

serial=$(taskset -c 0 "$bin" pdf-text "$pdf")
parallel=$("$bin" pdf-text "$pdf")
[[ $serial == "$parallel" ]] || { echo "one core and all cores disagree" >&2; exit 1; }
echo "same text on one core and on $(nproc) cores: ${#parallel} bytes of result line" >&2

hyperfine -N --warmup 3 --runs "$runs" --export-markdown "$scratch/one-core.md" \
  -n "zuvo-system pdf-text, 1 core" "taskset -c 0 $bin pdf-text $pdf" \
  -n "pdftotext, 1 core" "taskset -c 0 pdftotext $pdf -"
hyperfine -N --warmup 3 --runs "$runs" --export-markdown "$scratch/all-cores.md" \
  -n "zuvo-system pdf-text, $(nproc) cores" "$bin pdf-text $pdf" \
  -n "pdftotext" "pdftotext $pdf -"
cat "$scratch/one-core.md" "$scratch/all-cores.md"
echo
echo "| peak memory (max RSS) | KiB |"
echo "|---|---:|"
for run in "zuvo-system pdf-text, 1 core:taskset -c 0 $bin pdf-text $pdf" \
           "zuvo-system pdf-text, $(nproc) cores:$bin pdf-text $pdf" \
           "pdftotext:pdftotext $pdf -"; do
  rss=$(/usr/bin/python3 -c 'import resource, subprocess, sys
subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL)
print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)' ${run#*:})
  echo "| ${run%%:*} | $rss |"
done
