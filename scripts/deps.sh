#!/usr/bin/env bash
# Installs the Debian packages that the build, the tests, the benchmarks, the demo, the package
# check and the fuzz targets use, and nothing else.
# Quick when everything is already there.
set -euo pipefail

packages=(
  # build: the compilers and tools, and the libraries the CMake files look up
  build-essential cmake ninja-build pkg-config
  # the layout check of the test command
  clang-format
  nlohmann-json3-dev libgtest-dev
  libglib2.0-dev libical-dev libicu-dev libpoppler-private-dev
  libpocketsphinx-dev libsphinxbase-dev libpulse-dev
  libecal2.0-dev libedataserver1.2-dev
  # run time data: schemas, the MIME database, zones, the speech model
  gsettings-desktop-schemas shared-mime-info tzdata pocketsphinx-en-us
  # tests: private buses and the peers on them (dbus-daemon, dbusmock, gdbus and gsettings from
  # libglib2.0-bin, EDS and its Python bindings), recordings and the sound server, the PDFs'
  # tools, the embedded property lists (objcopy), khal, helgrind, the schema check
  python3 python3-dbusmock dbus-daemon libglib2.0-bin
  evolution-data-server gir1.2-ecal-2.0 gir1.2-edataserver-1.2 python3-gi
  pocketsphinx-testdata espeak-ng sox pulseaudio pulseaudio-utils
  # the live dictation rows on a private PipeWire server as well as on PulseAudio
  pipewire wireplumber pipewire-pulse
  groff-base ghostscript poppler-utils qpdf binutils util-linux khal valgrind
  python3-jsonschema mandoc
  # the calendar table's independent reader
  python3-icalendar python3-recurring-ical-events
  # the appearance on KDE Plasma: its colour-scheme tool (plasma-apply-colorscheme, with the
  # Breeze schemes) and kreadconfig5 to read kdeglobals back
  plasma-workspace libkf5config-bin
  # benchmarks and the demo (beside the above): hyperfine, /usr/bin/time, PocketSphinx's own
  # decoder, the PDF kinds' typesetters (groff's PostScript and PDF writers, pango and cairo)
  hyperfine time pocketsphinx python3-gi-cairo gir1.2-pango-1.0 groff
  # the Debian package and its check (bash-completion: the package recommends it)
  debhelper dpkg-dev lintian git bash-completion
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
