# shellcheck shell=bash
# Sourced by the benchmark scripts, from the top of the source tree (each script cd's there
# first, so a relative BUILD_DIR is taken from there), under `set -euo pipefail`:
#   bin=$(bench_binary BUILD_DIR bin/zuvo-system)
#                      the program's absolute path; when the build folder or the program is
#                      missing, says how to build it and ends the script
#   bench_scratch      makes the scratch folder $scratch, removed when the script ends
#   bench_at_exit CMD  runs the shell command CMD when the script ends, before $scratch goes
#   bench_private_home points HOME and the XDG folders into $scratch, so that no setting or
#                      store of this machine's user is read or touched
#   bench_grant SERVICE...
#                      records the user's consent to each privacy service ("calendars",
#                      "speech") in the private configuration folder

bench_binary() {
  local build=$1 name=$2
  [[ $build == /* ]] || build=$PWD/$build
  local how="cmake -S . -B $1 -G Ninja -DZUVO_BENCH=ON && ninja -C $1"
  if [[ ! -d $build ]]; then
    echo "build first: there is no build folder $1 ($how)" >&2
    exit 1
  fi
  if [[ ! -x $build/$name ]]; then
    echo "build first: $build/$name is missing ($how)" >&2
    exit 1
  fi
  echo "$build/$name"
}

bench_exit_commands=()
bench_at_exit() { bench_exit_commands+=("$1"); }
bench_exit() {
  local command
  for command in "${bench_exit_commands[@]}"; do eval "$command" || true; done
  rm -rf "$scratch"
}

bench_scratch() {
  scratch=$(mktemp -d)
  trap bench_exit EXIT
}

bench_private_home() {
  export HOME=$scratch XDG_DATA_HOME=$scratch/data XDG_CONFIG_HOME=$scratch/config
  export XDG_CACHE_HOME=$scratch/cache
}

bench_grant() {
  mkdir -p "$XDG_CONFIG_HOME/zuvo"
  printf '%s=granted\n' "$@" >>"$XDG_CONFIG_HOME/zuvo/privacy"
}
