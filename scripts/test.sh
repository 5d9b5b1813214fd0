#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the plain build and the
# sanitizer build (ASan + UBSan), so that the robustness tests run under both; then clang-tidy.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
for preset in dev asan; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
  ctest --preset "$preset"
done
# Static analysis of the sources with the checked-in .clang-tidy (every finding fails).
bash scripts/tidy.sh
# The Windows side: cross-built with mingw-w64 (cmake --preset windows) and run under Wine: the
# engine's suites, the Windows platform tests, the association in Wine's registry, tvk.exe end
# to end and archives crossing between Linux (the dev build above) and Windows.
cmake --preset windows >/dev/null
cmake --build --preset windows
ctest --preset windows
# What ran under Wine, case by case (each test program is one ctest test).
log=build/windows/Testing/Temporary/LastTest.log
cases=$(sed -n 's/^\[  PASSED  \] \([0-9]*\) tests\?\..*/\1/p' "$log" | paste -sd+ | bc)
skipped=$(sed -n 's/^\[  SKIPPED \] \([0-9]*\) tests\?[.,].*/\1/p' "$log" | paste -sd+ | bc)
echo "Windows suite under Wine: ${cases:-0} test cases passed (${skipped:-0} skipped where Wine lacks the feature)"
