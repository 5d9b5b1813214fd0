#!/usr/bin/env bash
# Builds the static zstd library for the Windows cross build from Debian's own source package
# of the zstd version installed on this machine (Debian has no zstd for mingw), and keeps it in
# the folder given: a second run with the library in place does nothing.
#
#   scripts/build-zstd-mingw.sh OUT     -> OUT/include/{zstd.h,zstd_errors.h}, OUT/lib/libzstd.a
#
# The source comes through apt with a private configuration: deb-src entries derived from this
# machine's own Debian sources (the same mirrors and suites), private package lists and cache,
# so the machine's apt setup is left as it was and no host name is written here.
set -euo pipefail
out=$(realpath -m "$1")
if [ -f "$out/lib/libzstd.a" ] && [ -f "$out/include/zstd.h" ]; then exit 0; fi

version=$(dpkg-query -W -f='${Version}' libzstd-dev 2>/dev/null || true)
[ -n "$version" ] || { echo "build-zstd-mingw: libzstd-dev is not installed" >&2; exit 1; }
work="$out/work"
rm -rf "$work" && mkdir -p "$work/apt/sources.list.d" "$work/apt/lists/partial" \
  "$work/apt/cache/archives/partial" "$work/src"

# deb-src twins of every enabled Debian entry: deb822 files (Types: deb) and one-line lists.
for f in /etc/apt/sources.list.d/*.sources; do
  [ -f "$f" ] || continue
  sed -e 's/^Types:.*/Types: deb-src/' "$f" >"$work/apt/sources.list.d/$(basename "$f")"
done
for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
  [ -f "$f" ] || continue
  sed -n -e 's/^deb \(.*\)/deb-src \1/p' "$f" >"$work/apt/sources.list.d/$(basename "$f").list"
done
apt_options=(
  -o "Dir::Etc::SourceList=/dev/null" -o "Dir::Etc::SourceParts=$work/apt/sources.list.d"
  -o "Dir::State::Lists=$work/apt/lists" -o "Dir::Cache=$work/apt/cache"
  -o "Dir::State::status=/var/lib/dpkg/status" -o "Debug::NoLocking=1" -o "APT::Sandbox::User=root"
)
apt-get -qq "${apt_options[@]}" update >/dev/null
# The installed version first; a mirror that lacks its files (a security update is served from
# its own archive) gives the newest other version of the same release it has.
versions=("$version")
while read -r v; do
  [ "$v" != "$version" ] && versions+=("$v")
done < <(apt-cache "${apt_options[@]}" showsrc libzstd | sed -n 's/^Version: //p' | sort -r -V)
used=""
for v in "${versions[@]}"; do
  if (cd "$work/src" && apt-get -qq "${apt_options[@]}" source "libzstd=$v" >/dev/null 2>&1); then
    used=$v
    break
  fi
  rm -rf "${work:?}/src" && mkdir -p "$work/src"
done
src=$(find "$work/src" -maxdepth 1 -mindepth 1 -type d -name 'libzstd-*' | head -n 1)
[ -n "$src" ] || { echo "build-zstd-mingw: no source of libzstd could be fetched" >&2; exit 1; }
[ "$used" = "$version" ] || echo "build-zstd-mingw: built libzstd $used (the installed $version has no source here)" >&2

# The library with its own worker threads (the archiver compresses a big file on several), as
# the Linux package is built; Windows threads come from zstd's own thread layer.
make -s -C "$src/lib" -j"$(nproc)" libzstd.a \
  CC=x86_64-w64-mingw32-gcc-posix AR=x86_64-w64-mingw32-ar \
  CPPFLAGS="-DZSTD_MULTITHREAD" CFLAGS="-O2" >/dev/null
mkdir -p "$out/include" "$out/lib"
cp "$src/lib/zstd.h" "$src/lib/zstd_errors.h" "$out/include/"
cp "$src/lib/libzstd.a" "$out/lib/"
echo "$used" >"$out/VERSION"
rm -rf "$work"
