#!/usr/bin/env bash
# Installs every Debian package that the build, the tests, the benchmarks and the demo need.
# Quick when everything is already there.
set -euo pipefail

packages=(
  # build
  build-essential cmake ninja-build pkg-config
  nlohmann-json3-dev libgtest-dev libgmock-dev libbenchmark-dev
  libglib2.0-dev libical-dev libicu-dev libpoppler-private-dev
  libpocketsphinx-dev libsphinxbase-dev libpulse-dev
  libecal2.0-dev libedataserver1.2-dev
  # run time data
  gsettings-desktop-schemas shared-mime-info libglib2.0-bin
  pocketsphinx-en-us pocketsphinx-testdata
  # tests, demo and benchmarks
  python3 python3-dbusmock dbus dbus-x11 binutils libplist-utils
  khal qpdf groff ghostscript poppler-utils python3-gi-cairo
  pulseaudio pulseaudio-utils espeak-ng sox pocketsphinx
  util-linux hyperfine
  evolution-data-server gir1.2-ecal-2.0 gir1.2-edataserver-1.2 python3-gi dbus-daemon
  valgrind
  # the Debian package, its man pages and the schemas of the lines
  debhelper dpkg-dev lintian mandoc python3-jsonschema bash-completion git
  # fuzzing: clang with the libFuzzer runtime
  clang libclang-rt-14-dev
)

# The Node host library (host/node) builds and tests with Node and npm: Debian's where the
# machine has no Node of its own.
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  packages+=(nodejs npm)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
