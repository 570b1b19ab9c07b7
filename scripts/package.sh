#!/usr/bin/env bash
# Builds the Debian packages zuvo-helpers and zuvo-helpers-eds from this tree (as it is,
# committed or not) with dpkg-buildpackage in a scratch copy, as a build daemon would: the unit
# tests run unless DEB_BUILD_OPTIONS says nocheck. Checks the result with lintian and leaves
# zuvo-helpers_<version>_<arch>.deb and zuvo-helpers-eds_<version>_<arch>.deb in the top folder.
# build/ and the other trees are not touched.
#   bash scripts/package.sh && sudo apt install ./zuvo-helpers_*.deb ./zuvo-helpers-eds_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD
bash scripts/deps.sh

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/zuvo-helpers"
# What git knows of (tracked, or new and not ignored), so build trees and old packages stay out;
# outside a git checkout, everything but those.
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  git ls-files -z --cached --others --exclude-standard |
    tar -C "$top" --null -T - -cf - | tar -C "$scratch/zuvo-helpers" -xf -
else
  tar -C "$top" --exclude='./build*' --exclude='./obj-*' --exclude='./zuvo-helpers*' \
    --exclude='./out' -cf - . | tar -C "$scratch/zuvo-helpers" -xf -
fi

echo "== dpkg-buildpackage"
(cd "$scratch/zuvo-helpers" &&
  dpkg-buildpackage -us -uc -b \
    >"$scratch/build.log" 2>&1) || {
  tail -n 60 "$scratch/build.log" >&2
  exit 1
}

# What the build's CTest run said, or that it made none (DEB_BUILD_OPTIONS=nocheck).
summary=$(grep -E '^[0-9]+% tests passed' "$scratch/build.log" || echo "none run (nocheck)")
echo "== unit tests during the build: $summary"

rm -f "$top"/zuvo-helpers*.deb
cp "$scratch"/zuvo-helpers_*.deb "$scratch"/zuvo-helpers-eds_*.deb "$top"/
echo "== lintian"
# Errors fail the build; the warnings and notes that remain are explained in docs/packaging.md.
lintian --fail-on error --info "$scratch"/zuvo-helpers_*.changes
ls "$top"/zuvo-helpers_*.deb "$top"/zuvo-helpers-eds_*.deb
