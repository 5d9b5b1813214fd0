#!/usr/bin/env bash
# Builds tvk.exe (the windows preset: mingw-w64, static, no DLL beside it) and packs it into
# build/windows/tvk-VERSION-windows-x86_64.zip with its read-me. The zip holds no message file:
# tvk.exe writes the default DAZezo.ini beside itself at its first start (or, in a folder it
# may not write, such as Program Files, in %APPDATA%\tovask), and a user edits it there.
#   scripts/package-windows.sh    -> prints the zip's path
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset windows >/dev/null
cmake --build --preset windows --target tvk
version=$(sed -n 's/^project(Tovask VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
name="tvk-$version-windows-x86_64"
stage="build/windows/package/$name"
rm -rf "build/windows/package" && mkdir -p "$stage"
cp build/windows/bin/tvk.exe "$stage/"
# The read-me in Windows line ends, so Notepad of any age shows its lines.
sed 's/$/\r/' packaging/windows/README.txt >"$stage/README.txt"
zip="build/windows/$name.zip"
rm -f "$zip"
(cd build/windows/package && zip -q -r -X "../$name.zip" "$name")
echo "$(pwd)/$zip"
