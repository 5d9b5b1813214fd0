#!/usr/bin/env bash
# Shows that two tvk builds behave alike: runs one fixed script of tvk calls (create, add,
# delete, rename, list, info, extract in every overwrite mode, test, and the usual failures)
# with each build in the same folder, on one worker, and compares what they print, their exit
# statuses, the extracted files (mode and MD5) and every archive they wrote byte for byte.
# Encrypted archives differ by their random salts and are not compared.
#   scripts/same_output.sh OLD_TVK NEW_TVK        exit 0 when everything is the same
set -euo pipefail
[ $# -eq 2 ] || { echo "usage: $0 OLD_TVK NEW_TVK" >&2; exit 2; }
old=$(realpath "$1"); new=$(realpath "$2")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

run() {  # run TVK RESULT: the script in $scratch/w, its results kept in RESULT
  local tvk=$1 out=$2 work=$scratch/w
  rm -rf "$work"; mkdir -p "$work"
  (
    cd "$work"
    export TOVASK_WORKERS=1 TZ=UTC
    mkdir -p src/docs/sub src/bin
    printf 'hello\n' > src/docs/a.txt; printf 'notes\n' > src/docs/sub/b.txt
    seq 1 50000 > src/docs/numbers.txt
    head -c 100000 /dev/zero > src/bin/zeros.bin; : > src/empty
    for i in $(seq 1 50); do printf 'file %d\n' "$i" > "src/bin/f$i.txt"; done
    touch -d '2024-05-01 12:00:00' $(find src -type f)
    chmod 444 src/docs/sub/b.txt
    t() { echo "\$ $*" >> log; "$tvk" "$@" >> log 2>&1 && echo "exit 0" >> log || echo "exit $?" >> log; }
    t create plain.tvk src; cp plain.tvk created.tvk
    t list plain.tvk; t info plain.tvk
    t add plain.tvk src/docs; cp plain.tvk added.tvk
    t delete plain.tvk 'src\bin\f7.txt' 'SRC\BIN\F8.TXT' nothere; cp plain.tvk deleted.tvk
    t rename plain.tvk 'src\bin\f9.txt' 'src\nine.txt'; cp plain.tvk renamed.tvk
    t rename plain.tvk 'src\bin\f10.txt' 'src\nine.txt'
    t rename plain.tvk nothere x
    t rename plain.tvk 'src\bin\f10.txt' 'a:b'
    t list plain.tvk --json
    t extract plain.tvk -o out
    t extract plain.tvk -o out --overwrite rename
    t extract plain.tvk -o out --overwrite no
    t test plain.tvk
    t list missing.tvk
    printf 'junk' > junk.tvk; t list junk.tvk; t add junk.tvk src/empty
    t create enc.tvk src/docs -p secret
    t test enc.tvk -p wrong; t extract enc.tvk -o out2; t extract enc.tvk -o out3 -p secret
    t create rel/deep/new.tvk src/docs/a.txt
    t create x.tvk/ src; t create y.tvk nothere
    head -c 20 plain.tvk > trunc.tvk; t list trunc.tvk; t test trunc.tvk
    find out out3 -type f | sort | while read -r f; do
      echo "$f $(stat -c %a "$f") $(md5sum < "$f")" >> log
    done
  )
  mkdir -p "$out"
  cp "$work/log" "$work"/{created,added,deleted,renamed,rel/deep/new}.tvk "$out/"
}

run "$old" "$scratch/old"
run "$new" "$scratch/new"
if diff -r "$scratch/old" "$scratch/new"; then
  echo "same output: $(grep -c '^\$ ' "$scratch/old/log") calls, 5 archives byte for byte"
else
  echo "the builds differ (above)" >&2
  exit 1
fi
