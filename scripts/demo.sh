#!/usr/bin/env bash
# Installs what is needed, builds, and runs a request of each kind on local defaults: no
# desktop and no hardware needed. Scratch data goes to a temporary folder.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
bash scripts/build.sh build
bin=$PWD/build/bin
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

show() {
  printf '$ %s\n' "$*"
  "$@" && status=0 || status=$?
  printf '  (exit %s)\n' "$status"
}

show "$bin/zuvo-system"

# Documents: a PDF typeset here, its text, and the application that would open it.
printf '.NH\nZuvo on Linux\n.PP\nThis page was typeset by groff for the demo.\n.bp\n.PP\nA second page.\n' \
  | groff -ms -Tps | ps2pdf - "$scratch/demo report.pdf"
show "$bin/zuvo-system" pdf-text "$scratch/demo report.pdf"
show "$bin/zuvo-system" opens-with "$scratch/demo report.pdf"
show "$bin/zuvo-system" opens-with "$scratch/not yet written.txt"
# The same PDF once the desktop knows an application for PDFs (an entry of the demo's own).
mkdir -p "$scratch/share/applications"
printf '[Desktop Entry]\nType=Application\nName=Demo Viewer\nExec=true %%f\nMimeType=application/pdf;\n' \
  >"$scratch/share/applications/demo-viewer.desktop"
printf '[MIME Cache]\napplication/pdf=demo-viewer.desktop;\n' >"$scratch/share/applications/mimeinfo.cache"
show env XDG_DATA_HOME="$scratch/share" "$bin/zuvo-system" opens-with "$scratch/demo report.pdf"
