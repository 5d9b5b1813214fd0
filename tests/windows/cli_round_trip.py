#!/usr/bin/env python3
"""tvk.exe under Wine, end to end, and archives crossing between Linux and Windows.

    cli_round_trip.py LINUX_TVK WINDOWS_TVK WINE

A tree with Chinese names, a read-only and a hidden file goes through every command of tvk.exe
(create, list, test, extract, add, delete, rename, encrypt); what comes out is compared byte for
byte with what went in, and the attributes with `attrib`. Then an encrypted archive made by the
Linux tvk is extracted by tvk.exe and the other way round, byte-identical, and both list one
archive alike. Wine sees this machine's root as drive Z:, so every path is handed over in that
form. Exit status 0 when every check holds; each failed check is printed.
"""
import os
import pathlib
import random
import shutil
import subprocess
import sys
import tempfile

LINUX_TVK, WINDOWS_TVK, WINE = sys.argv[1:4]
if not os.access(LINUX_TVK, os.X_OK):
    print(f"skipped: no Linux tvk at {LINUX_TVK} (build the dev preset first)")
    sys.exit(77)
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAILED:", what, flush=True)


def z(path):
    """The Wine form of a Linux path."""
    return "Z:" + str(path).replace("/", "\\")


def wine(*args, stdin=None):
    env = dict(os.environ, WINEDEBUG="-all")
    return subprocess.run([WINE, *args], input=stdin, capture_output=True, env=env, check=False)


def tvk_exe(*args, ok=True):
    result = wine(WINDOWS_TVK, *args)
    if ok:
        check(result.returncode == 0, f"tvk.exe {' '.join(args)} -> {result.returncode}: "
              f"{result.stderr.decode('utf-8', 'replace')}")
    return result


def tvk_linux(*args):
    result = subprocess.run([LINUX_TVK, *args], capture_output=True, check=False)
    check(result.returncode == 0, f"tvk {' '.join(args)} -> {result.returncode}: "
          f"{result.stderr.decode('utf-8', 'replace')}")
    return result


def attributes(path):
    """The attribute letters `attrib` shows for a file (e.g. {"A", "R"})."""
    out = wine("cmd", "/c", "attrib", z(path)).stdout.decode("utf-8", "replace")
    line = out.strip().splitlines()[-1] if out.strip() else ""
    return set(line[: line.find("Z:")].split()) if "Z:" in line else set()


def tree_bytes(root):
    """Every file below root by its relative name, with its bytes."""
    return {p.relative_to(root).as_posix(): p.read_bytes()
            for p in sorted(pathlib.Path(root).rglob("*")) if p.is_file()}


def main():
    work = pathlib.Path(tempfile.mkdtemp(prefix="tovask-wine-"))
    try:
        run(work)
    finally:
        for p in work.rglob("*"):
            if p.is_file() and not p.is_symlink():
                p.chmod(0o644)
        shutil.rmtree(work, ignore_errors=True)
    if failures:
        print(f"{len(failures)} check(s) failed")
        return 1
    print("every check held")
    return 0


def run(work):
    rng = random.Random(7)
    src = work / "src"
    (src / "数据" / "子目录").mkdir(parents=True)
    (src / "数据" / "说明.txt").write_bytes("你好，世界\r\n".encode("utf-8") * 300)
    (src / "数据" / "子目录" / "图片.bin").write_bytes(bytes(rng.getrandbits(8) for _ in range(200_000)))
    (src / "只读.txt").write_bytes(b"read only\n")
    (src / "只读.txt").chmod(0o444)
    (src / "隐藏.txt").write_bytes(b"hidden\n")
    check(wine("cmd", "/c", "attrib", "+h", z(src / "隐藏.txt")).returncode == 0, "attrib +h")
    check("H" in attributes(src / "隐藏.txt"), "the hidden file shows H before the archive")
    check("R" in attributes(src / "只读.txt"), "the read-only file shows R before the archive")

    # Every command of tvk.exe, in the order a user meets them.
    archive = work / "windows.tvk"
    sources = [z(src / "数据"), z(src / "只读.txt"), z(src / "隐藏.txt")]
    tvk_exe("create", "-q", z(archive), *sources)
    listing = tvk_exe("list", z(archive)).stdout.decode("utf-8", "replace")
    for name in ("数据\\说明.txt", "数据\\子目录\\图片.bin", "只读.txt", "隐藏.txt"):
        check(name in listing, f"list shows {name}")
    tvk_exe("test", "-q", z(archive))
    out = work / "out"
    tvk_exe("extract", "-q", z(archive), "-o", z(out))
    expected = {"数据/说明.txt": (src / "数据" / "说明.txt").read_bytes(),
                "数据/子目录/图片.bin": (src / "数据" / "子目录" / "图片.bin").read_bytes(),
                "只读.txt": b"read only\n", "隐藏.txt": b"hidden\n"}
    check(tree_bytes(out) == expected, "extract gives back every byte")
    check("R" in attributes(out / "只读.txt"), "extract restores read-only")
    check("H" in attributes(out / "隐藏.txt"), "extract restores hidden")
    check("R" not in attributes(out / "隐藏.txt"), "a writable file stays writable")

    (work / "新文件.txt").write_bytes(b"added\n")
    tvk_exe("add", "-q", z(archive), z(work / "新文件.txt"))
    tvk_exe("delete", "-q", z(archive), "只读.txt")
    tvk_exe("rename", z(archive), "隐藏.txt", "改名\\隐藏.txt")
    tvk_exe("encrypt", "-q", "-p", "密码", z(archive))
    tvk_exe("test", "-q", "-p", "密码", z(archive))
    wrong = tvk_exe("test", "-q", "-p", "错误", z(archive), ok=False)
    check(wrong.returncode == 1, "a wrong password fails the test")
    out2 = work / "out2"
    tvk_exe("extract", "-q", "-p", "密码", z(archive), "-o", z(out2))
    changed = dict(expected)
    del changed["只读.txt"], changed["隐藏.txt"]
    changed["新文件.txt"] = b"added\n"
    changed["改名/隐藏.txt"] = b"hidden\n"
    check(tree_bytes(out2) == changed, "after add, delete, rename and encrypt every byte is right")

    # Across the systems: an encrypted archive of each side extracted by the other.
    linux_archive = work / "linux.tvk"
    tvk_linux("create", "-q", "-p", "共同", str(linux_archive), str(src / "数据"), str(src / "只读.txt"))
    from_linux = work / "from-linux"
    tvk_exe("extract", "-q", "-p", "共同", z(linux_archive), "-o", z(from_linux))
    check(tree_bytes(from_linux) == {k: v for k, v in expected.items() if k != "隐藏.txt"},
          "an archive made on Linux extracts byte-identical under Windows")
    check("R" in attributes(from_linux / "只读.txt"), "Linux's read-only entry is read-only on Windows")
    windows_archive = work / "windows2.tvk"
    tvk_exe("create", "-q", "-p", "共同", z(windows_archive), *sources)
    from_windows = work / "from-windows"
    tvk_linux("extract", "-q", "-p", "共同", str(windows_archive), "-o", str(from_windows))
    check(tree_bytes(from_windows) == expected,
          "an archive made on Windows extracts byte-identical on Linux")
    check((os.stat(from_windows / "只读.txt").st_mode & 0o222) == 0,
          "Windows's read-only entry has no write bit on Linux")
    linux_list = tvk_linux("list", str(linux_archive)).stdout
    windows_list = tvk_exe("list", z(linux_archive)).stdout
    check(linux_list == windows_list, "both systems list one archive alike")


if __name__ == "__main__":
    sys.exit(main())
