#!/bin/bash
# Writes the seeds of fuzz_foreign_archive (fuzz/corpus/foreign/): one small archive of each
# format the reader takes, made by Debian's tools from the same few files (a text, a file in a
# folder, a symbolic link), plus the two RAR samples of tests/data/foreign and hostile zips.
#   bash fuzz/make_foreign_corpus.sh
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out=$here/corpus/foreign
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$out" "$work/src/sub"
printf 'alpha\n' >"$work/src/a.txt"
printf 'bravo bravo bravo bravo\n' >"$work/src/sub/b.txt"
ln -s ../a.txt "$work/src/sub/link"
touch -h -d @1700000000 "$work/src/a.txt" "$work/src/sub/b.txt" "$work/src/sub/link" "$work/src/sub"
cd "$work/src"
zip -q -r -X -y "$out/plain.zip" .
7zz a -bd -bso0 -tzip -mem=AES256 -ppw "$out/aes.zip" a.txt
tar --sort=name --owner=0 --group=0 --mtime=@1700000000 -cf "$work/x.tar" .
gzip -9n <"$work/x.tar" >"$out/x.tar.gz"
bzip2 -9 <"$work/x.tar" >"$out/x.tar.bz2"
xz -9 <"$work/x.tar" >"$out/x.tar.xz"
zstd -q -19 <"$work/x.tar" >"$out/x.tar.zst"
lz4 -q -9 <"$work/x.tar" >"$out/x.tar.lz4"
7zz a -bd -bso0 "$out/x.7z" a.txt sub
find . | LC_ALL=C sort | cpio -o -H newc --quiet >"$out/x.cpio"
cp "$here/../tests/data/foreign/"*.rar "$out/"
# A link entry followed by a file "through" it, and names that leave the target.
python3 - "$out" <<'PY'
import sys, zipfile
out = sys.argv[1]
with zipfile.ZipFile(out + "/hostile.zip", "w") as z:
    link = zipfile.ZipInfo("up")
    link.create_system = 3
    link.external_attr = 0o120777 << 16
    z.writestr(link, "..")
    z.writestr("up/escaped.txt", "x")
    z.writestr("../parent.txt", "x")
    z.writestr("/absolute.txt", "x")
PY
ls -la "$out"
