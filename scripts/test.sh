#!/usr/bin/env bash
# Installs what is needed, builds, and runs the whole test suite: the plain build, then
# everything again under AddressSanitizer and UndefinedBehaviorSanitizer, then the threaded
# tests under ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
jobs=$(nproc)

echo "== layout of the C++ files (.clang-format)"
bash scripts/check-format.sh

echo "== build (with the benchmarks, so that they keep building)"
bash scripts/build.sh build -DZUVO_BENCH=ON
echo "== tests"
ctest --test-dir build --output-on-failure -j"$jobs"

echo "== Node host library (host/node) against the plain build"
(
  cd host/node
  npm ci --prefer-offline --no-audit --no-fund --loglevel=error </dev/null
  npm run --silent build </dev/null
  ZUVO_BIN="$PWD/../../build/bin" npm test --silent </dev/null
  # The packed library installs without the network and without dependencies, and loads.
  packed=$(mktemp -d)
  trap 'rm -rf "$packed"' EXIT
  npm pack --silent --pack-destination "$packed" </dev/null >/dev/null
  cd "$packed"
  npm install --offline --no-audit --no-fund --no-save --loglevel=error ./zuvo-*.tgz </dev/null >/dev/null
  node -e 'const z = require("zuvo"); if (typeof z.dictation !== "function") throw new Error("zuvo did not load");'
)

echo "== build with AddressSanitizer and UndefinedBehaviorSanitizer"
bash scripts/build.sh build-asan -DZUVO_SANITIZE=address
echo "== tests with AddressSanitizer and UndefinedBehaviorSanitizer"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure -j"$jobs"

echo "== build the threaded tests with ThreadSanitizer"
cmake -S . -B build-tsan -G Ninja -DZUVO_SANITIZE=thread >/dev/null
ninja -C build-tsan --quiet tsan_tests
echo "== threaded tests with ThreadSanitizer"
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/tests/tsan.supp \
  ctest --test-dir build-tsan -L threads --output-on-failure -j"$jobs" --no-tests=ignore

echo "== fuzz targets, a short run each"
# Each libFuzzer target over its seed corpus for a few seconds: a smoke test of the targets
# and of what their corpora reach, not a fuzzing campaign (docs/fuzzing.md).
bash fuzz/run.sh "${ZUVO_FUZZ_SMOKE_SECONDS:-15}"

# The Debian package: built from this tree, installed with apt, a request of each kind and a
# dictation from /usr/bin, its lines checked against the installed schemas, then removed.
echo "== the Debian package"
bash tests/package/check.sh
