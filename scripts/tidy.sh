#!/usr/bin/env bash
# clang-tidy over every source file of the engine and both programs, with the checks of
# .clang-tidy (bug-prone patterns, CERT rules, performance, concurrency), and clang-format over
# every source file of src/, tests/, fuzz/ and bench/ as .clang-format says. Any finding fails.
# Needs the dev build's compile_commands.json and generated files: `cmake --build --preset dev`.
#   scripts/tidy.sh            all of src/
#   scripts/tidy.sh REGEX      only the files whose path matches REGEX
set -euo pipefail
cd "$(dirname "$0")/.."
[ -f build/dev/compile_commands.json ] || { echo "tidy: build the dev preset first" >&2; exit 2; }
# Layout first: it is quick, and its findings are the easiest to fix (clang-format -i FILE).
if ! find src tests fuzz bench \( -name '*.cpp' -o -name '*.h' \) -print0 |
    xargs -0 clang-format --dry-run --Werror; then
  echo "clang-format: files above differ from .clang-format (clang-format -i FILE)" >&2
  exit 1
fi
echo "clang-format: no findings"
filter=${1:-"$(pwd)/src/.*\\.cpp$"}
log=$(mktemp)
trap 'rm -f "$log"' EXIT
if run-clang-tidy -quiet -p build/dev -j "$(nproc)" "$filter" >"$log" 2>&1; then
  echo "clang-tidy: no findings"
else
  grep -E "(warning|error): " "$log" | sort -u >&2 || cat "$log" >&2
  echo "clang-tidy: findings above (checks in .clang-tidy)" >&2
  exit 1
fi
