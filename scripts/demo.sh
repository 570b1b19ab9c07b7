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
