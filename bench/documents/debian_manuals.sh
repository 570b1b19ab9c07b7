#!/usr/bin/env bash
# Fetches PDFs that no one here made, for pdf_text.sh: manuals typeset by pdfTeX that Debian
# ships (GNU Octave's 1,158-page manual, R's 236-page "Writing R Extensions"), unpacked from
# their packages without installing them:
#   bench/documents/debian_manuals.sh DIR
# and then, for example:
#   bash bench/documents/pdf_text.sh build 30 300 DIR/octave.pdf DIR/R-exts.pdf
set -euo pipefail
dir=${1:?usage: debian_manuals.sh DIR}
mkdir -p "$dir"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# apt's download user must be able to write the folder.
chmod 755 "$work"
chown _apt "$work" 2>/dev/null || true
(cd "$work" && apt-get download octave-doc r-doc-pdf >/dev/null)
for deb in "$work"/*.deb; do dpkg-deb -x "$deb" "$work/tree"; done
cp "$work/tree/usr/share/doc/octave/octave.pdf" "$work/tree/usr/share/R/doc/manual/R-exts.pdf" "$dir/"
ls -l "$dir"/octave.pdf "$dir"/R-exts.pdf
