#!/usr/bin/env bash
# The ".tvk" association under Wine, in a Wine prefix of its own (a registry nobody else uses):
# a first start writes the ProgID, icon, command and default; a second start writes nothing;
# another program's existing ProgID stays the default; one that no longer exists is replaced.
#
# Usage: tests/platform/win32/registration_test.sh PROBE_EXE [WINE]
#   PROBE_EXE  registration_probe.exe of the Windows build
#   WINE       the wine loader, default /usr/lib/wine/wine64
set -euo pipefail
probe=$1
wine=${2:-/usr/lib/wine/wine64}
WINEPREFIX=$(mktemp -d)
export WINEPREFIX WINEDEBUG=-all
cleanup() {
  "$(dirname "$wine")/wineserver" -k 2>/dev/null || true
  rm -rf "$WINEPREFIX"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}
run() { "$wine" "$probe" "$1" 2>/dev/null | tr -d '\r'; }
query() { "$wine" reg query "HKCU\\Software\\Classes\\$1" /ve 2>/dev/null | tr -d '\r'; }
add() { "$wine" reg add "HKCU\\Software\\Classes\\$1" /ve /d "$2" /f >/dev/null 2>&1; }

program='C:\Program Files\Tovask\tovask.exe'
first=$(run "$program")
grep -q '^written .*\\.tvk$' <<<"$first" || fail "first start did not write the default: $first"
if grep -q '^failed' <<<"$first"; then fail "first start failed: $first"; fi
grep -q 'tovask\.archive' <<<"$(query .tvk)" || fail ".tvk does not name tovask.archive"
grep -qF "\"$program\" \"%1\"" <<<"$(query 'tovask.archive\shell\open\command')" ||
  fail "the open command is not the program's"
grep -qF "$program,0" <<<"$(query 'tovask.archive\DefaultIcon')" || fail "no icon"

second=$(run "$program")
[[ -z $second ]] || fail "second start wrote again: $second"

# Another program's ProgID, chosen by the user: it stays the default; ours is brought up to date.
add other.archive "Other"
add .tvk other.archive
moved='C:\Tovask\tovask.exe'
third=$(run "$moved")
grep -q 'other\.archive' <<<"$(query .tvk)" || fail "another program's default was replaced"
grep -qF "\"$moved\" \"%1\"" <<<"$(query 'tovask.archive\shell\open\command')" ||
  fail "the command was not moved: $third"

# A ProgID that no longer exists is nobody's choice.
add .tvk removed.archive
run "$moved" >/dev/null
grep -q 'tovask\.archive' <<<"$(query .tvk)" || fail "a stale default was kept"
echo "registration_test: ok"
