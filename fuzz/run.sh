#!/usr/bin/env bash
# Builds every libFuzzer target with clang in build-fuzz and runs each for SECONDS over a
# scratch copy of its seed corpus (fuzz/corpus/<target>/), so that runs never grow the
# committed corpus. Fails when any target finds a crash, a leak or a hang; what it found is
# left in build-fuzz/findings/<target>/.
#   fuzz/run.sh SECONDS [TARGET...]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:?usage: fuzz/run.sh SECONDS [TARGET...]}
shift
# An input that takes longer than this is a hang (generous: a loaded machine is slow).
per_input=${ZUVO_FUZZ_TIMEOUT:-30}

launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
# Every library the targets link is built with coverage and the sanitizers too, not only the
# targets' own files, so the fuzzer sees into the code under test.
flags="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja "${launcher[@]}" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZUVO_FUZZ=ON -DBUILD_TESTING=OFF \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
  -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=address,undefined" \
  -DCMAKE_MODULE_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
ninja -C build-fuzz --quiet zuvo_fuzz

if [ $# -eq 0 ]; then
  set -- $(sed -n 's/^zuvo_fuzz_target(\([a-z0-9_]*\) .*/\1/p' fuzz/CMakeLists.txt)
fi

failed=()
for target in "$@"; do
  scratch=$(mktemp -d)
  findings=build-fuzz/findings/$target
  rm -rf "$findings" && mkdir -p "$findings"
  if [ -d "fuzz/corpus/$target" ]; then cp -R "fuzz/corpus/$target/." "$scratch/"; fi
  echo "== $target for ${seconds}s"
  if ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
     "build-fuzz/fuzz-bin/$target" -max_total_time="$seconds" -timeout="$per_input" \
       -rss_limit_mb=4096 -print_final_stats=1 -artifact_prefix="$findings/" "$scratch" \
       >"$findings/log" 2>&1; then
    grep -E '^(stat::number_of_executed_units|Done )' "$findings/log" || true
  else
    echo "$target FAILED: see $findings/log"
    tail -n 40 "$findings/log"
    failed+=("$target")
  fi
  rm -rf "$scratch"
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzzing found faults in: ${failed[*]}"
  exit 1
fi
