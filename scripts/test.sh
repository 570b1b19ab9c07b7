#!/usr/bin/env bash
# Installs what is needed, builds, and runs the whole test suite: the plain build, then
# everything again under AddressSanitizer and UndefinedBehaviorSanitizer, then the threaded
# tests under ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
jobs=$(nproc)

echo "== build"
bash scripts/build.sh build
echo "== tests"
ctest --test-dir build --output-on-failure -j"$jobs"

echo "== build with AddressSanitizer and UndefinedBehaviorSanitizer"
bash scripts/build.sh build-asan -DZUVO_SANITIZE=address -DZUVO_BENCH=OFF
echo "== tests with AddressSanitizer and UndefinedBehaviorSanitizer"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure -j"$jobs"

echo "== build the threaded tests with ThreadSanitizer"
cmake -S . -B build-tsan -G Ninja -DZUVO_SANITIZE=thread -DZUVO_BENCH=OFF >/dev/null
ninja -C build-tsan tsan_tests >/dev/null
echo "== threaded tests with ThreadSanitizer"
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/tests/tsan.supp \
  ctest --test-dir build-tsan -L threads --output-on-failure -j"$jobs" --no-tests=ignore

echo "== fuzz targets, a short run each"
# Each libFuzzer target over its seed corpus for a few seconds: a smoke test of the targets
# and of what their corpora reach, not a fuzzing campaign (docs/fuzzing.md).
bash fuzz/run.sh "${ZUVO_FUZZ_SMOKE_SECONDS:-15}"
