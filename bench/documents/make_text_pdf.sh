#!/usr/bin/env bash
# Typesets a text-only PDF of the given number of pages: make_text_pdf.sh OUT.pdf [PAGES]
# Dense running text in two sizes with headings, the same on every run.
set -euo pipefail
out=$1
pages=${2:-200}
ms=$(mktemp --suffix=.ms)
trap 'rm -f "$ms"' EXIT
/usr/bin/python3 - "$pages" >"$ms" <<'PY'
import random, sys
pages = int(sys.argv[1])
rng = random.Random(7)
words = ("the of and to in is that for it as with was on be by at this from or an are not "
         "document page reader extraction layout column paragraph section figure table note "
         "calendar window system helper request result line process thread module library "
         "straightforward measurement interpretation configuration responsibility").split()
for page in range(1, pages + 1):
    if page > 1:
        print(".bp")
    print(f".NH\nSection {page}")
    for _ in range(5):
        print(".PP")
        print(" ".join(rng.choice(words) for _ in range(95)) + ".")
PY
groff -ms -Tps "$ms" | ps2pdf - "$out"
echo "$out: $(pdfinfo "$out" | awk '/^Pages:/ {print $2}') pages" >&2
