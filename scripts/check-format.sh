#!/usr/bin/env bash
# Fails, naming the files, when a C++ file of the tree is not laid out as .clang-format says.
# Mend with: git ls-files '*.cpp' '*.h' | xargs clang-format -i
set -euo pipefail
cd "$(dirname "$0")/.."
drifted=()
while IFS= read -r -d '' f; do
  clang-format --dry-run -Werror "$f" >/dev/null 2>&1 || drifted+=("$f")
done < <(git ls-files -z '*.cpp' '*.h')
if ((${#drifted[@]})); then
  echo "not formatted as .clang-format says (clang-format -i FILE):" >&2
  printf '  %s\n' "${drifted[@]}" >&2
  exit 1
fi
