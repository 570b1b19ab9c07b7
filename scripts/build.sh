#!/usr/bin/env bash
# Configures and builds one tree: scripts/build.sh [DIR [cmake options...]]
# Quiet when all goes well; the compiler's messages and the failing command when not.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build}
shift || true
log=$(mktemp)
trap 'rm -f "$log"' EXIT
if ! cmake -S . -B "$dir" -G Ninja "$@" >"$log" 2>&1; then
  cat "$log" >&2
  exit 1
fi
ninja -C "$dir" --quiet
