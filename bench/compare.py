#!/usr/bin/env python3
"""tvk against peer archivers on deterministic corpora; writes a Markdown report.

Driven by bench/run.sh (see bench/README.md). Steps: install the peers from Debian, build tvk
with the release preset, build the corpora under a scratch folder (kept for the next run,
removed with --remove), time every task with the tools taking turns, write the report.
Every figure is the median of --runs rounds, measured with GNU time (wall, user + system CPU,
maximum resident set of the largest process); file contents stay in the page cache.
"""

import argparse
import datetime
import json
import os
import platform
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from dataclasses import dataclass, field
from pathlib import Path

REPO = Path(__file__).resolve().parent.parent
MIB = 1 << 20
MARKER = ".tvk-bench-scratch"
# Every corpus file and folder gets this modification time (2024-01-02 03:04:05 UTC).
FIXED_MTIME = 1704164645
PEER_PACKAGES = ["zip", "unzip", "7zip", "zstd", "tar", "hyperfine", "time"]

# Corpus sizes: (full, quick).
SIZES = {
    "source_files": (30000, 1500),
    "mixed_bytes": (350 * MIB, 16 * MIB),
    "big_bytes": (200 * MIB, 6 * MIB),
    "tiny_files": (100000, 3000),
    "named": (1000, 100),
}
SOURCE_ROOTS = ["/usr/include", "/usr/share", "/usr/lib/python3", "/usr/src"]
MIXED_ROOTS = ["/usr/bin", "/usr/lib/x86_64-linux-gnu", "/usr/share"]
# Already compressed or binary: kept out of the source-like tree, taken into the mixed one.
COMPRESSED = {".gz", ".xz", ".bz2", ".zst", ".zip", ".jar", ".png", ".jpg", ".jpeg", ".gif",
              ".qm", ".mo", ".ttf", ".otf", ".woff", ".woff2", ".pyc", ".so", ".a", ".deb"}
MAX_SOURCE_FILE = 2 * MIB
MAX_MIXED_FILE = 48 * MIB


# ---- small helpers -------------------------------------------------------------------------

def log(text):
    print(text, file=sys.stderr, flush=True)


def run(cmd, **kwargs):
    return subprocess.run(cmd, check=True, **kwargs)


def output(cmd):
    try:
        return subprocess.run(cmd, capture_output=True, text=True, check=False).stdout.strip()
    except OSError:
        return ""


def storable(relative):
    """A name every tool here stores and restores as it is (tvk refuses some names)."""
    try:
        relative.encode("utf-8")
    except UnicodeEncodeError:
        return False
    return not any(c in relative for c in '\\?*[]:"<>|') and all(c >= " " for c in relative)


def regular_files(roots, keep):
    """Regular files (no links) under roots accepted by keep(path, size), in byte order."""
    found = []
    for root in roots:
        for folder, subfolders, files in os.walk(root):
            subfolders.sort()
            for name in sorted(files):
                path = os.path.join(folder, name)
                if os.path.islink(path) or not storable(path):
                    continue
                try:
                    size = os.path.getsize(path)
                except OSError:
                    continue
                if os.path.isfile(path) and os.access(path, os.R_OK) and keep(path, size):
                    found.append((path, size))
    return found


def evenly(items, count):
    """count items spread evenly over the list (all of them when there are fewer)."""
    if len(items) <= count:
        return list(items)
    return [items[(i * len(items)) // count] for i in range(count)]


def looks_textual(path):
    try:
        with open(path, "rb") as f:
            return b"\0" not in f.read(4096)
    except OSError:
        return False


def fix_times(top):
    for folder, _, files in os.walk(top, topdown=False):
        for name in files:
            os.utime(os.path.join(folder, name), (FIXED_MTIME, FIXED_MTIME))
        os.utime(folder, (FIXED_MTIME, FIXED_MTIME))


def copy_selection(selection, target):
    for source, _ in selection:
        destination = target / source.lstrip("/")
        destination.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(source, destination)
        os.chmod(destination, 0o644)


def tree_summary(top):
    files, total, largest = 0, 0, 0
    for folder, _, names in os.walk(top):
        for name in names:
            size = os.path.getsize(os.path.join(folder, name))
            files, total, largest = files + 1, total + size, max(largest, size)
    return {"files": files, "bytes": total, "largest": largest}


def tree_listing(top):
    result = {}
    for folder, _, names in os.walk(top):
        for name in names:
            path = os.path.join(folder, name)
            result[os.path.relpath(path, top)] = os.path.getsize(path)
    return result


# ---- corpora -------------------------------------------------------------------------------

def build_source(target, quick):
    count = SIZES["source_files"][quick]
    candidates = regular_files(
        SOURCE_ROOTS,
        lambda path, size: 0 < size <= MAX_SOURCE_FILE
        and os.path.splitext(path)[1].lower() not in COMPRESSED)
    candidates = [c for c in candidates if looks_textual(c[0])]
    copy_selection(evenly(candidates, count), target)


def build_mixed(target, quick):
    wanted = SIZES["mixed_bytes"][quick]
    # No single file may make up much of the corpus.
    largest = min(MAX_MIXED_FILE, wanted // 8)

    def keep(path, size):
        if not 4096 <= size <= largest:
            return False
        if path.startswith("/usr/share/"):
            return os.path.splitext(path)[1].lower() in COMPRESSED
        return True  # programs and libraries

    candidates = regular_files(MIXED_ROOTS, keep)
    total = sum(size for _, size in candidates)
    count = max(1, round(len(candidates) * min(1.0, wanted / max(total, 1))))
    copy_selection(evenly(candidates, count), target)


def build_big(target, quick):
    """Three files of 1 MiB pieces, each piece pseudo-random (incompressible) or text-like
    (letters, blanks and line ends drawn at random: about half its size compressed); a
    quarter, half and three quarters of the pieces are random in the three files."""
    size = SIZES["big_bytes"][quick]
    text_table = bytes((b"etaoinshrdlucmfw  \n"[i % 19]) for i in range(256))
    target.mkdir(parents=True)
    for number, share in enumerate((0.25, 0.5, 0.75), start=1):
        generator = random.Random(number)
        with open(target / f"big{number}.bin", "wb") as f:
            for _ in range(size // MIB):
                piece = generator.randbytes(MIB)
                f.write(piece if generator.random() < share else piece.translate(text_table))


def build_tiny(target, quick):
    """Files of 10-200 printable bytes (fixed seed), 100 per folder: 1,000 folders in full."""
    count = SIZES["tiny_files"][quick]
    generator = random.Random(7)
    printable = bytes((32 + i % 95) for i in range(256))
    for i in range(count):
        folder = target / f"d{i // 100:03d}"
        if i % 100 == 0:
            folder.mkdir(parents=True)
        content = generator.randbytes(generator.randint(10, 200)).translate(printable)
        (folder / f"f{i:06d}.txt").write_bytes(content)


# The rule a corpus is built by; a kept corpus of another rule is built again.
LAYOUTS = {"tiny": 2}

CORPORA = {
    "source": ("source-like tree (headers, scripts, sources, texts)", build_source),
    "mixed": ("programs, libraries and already-compressed files", build_mixed),
    "big": ("three big files, random and text-like pieces", build_big),
    "tiny": ("tiny files of 10-200 bytes in folders of 100", build_tiny),
}


def ensure_corpus(scratch, name, quick):
    """The corpus folder scratch/corpora/NAME, built once and kept for later runs."""
    top = scratch / "corpora" / name
    done = scratch / "corpora" / f"{name}.json"
    if done.exists() and top.is_dir():
        summary = json.loads(done.read_text())
        if summary.get("layout", 1) == LAYOUTS.get(name, 1):
            # The folder may be a link to a corpus kept elsewhere: the tools run in the folder
            # that holds the corpus itself (tar would store the link, not the tree).
            if top.resolve().name != name:
                sys.exit(f"{top} links to a folder of another name; the archives must hold "
                         f"{name!r} as their first level")
            return top.resolve(), summary
        log(f"the {name} corpus was built by an older rule: building it again")
    if top.is_symlink():
        sys.exit(f"{top} links to a corpus of another rule; link one built by this rule")
    if top.exists():
        shutil.rmtree(top)
    log(f"building the {name} corpus ...")
    started = time.monotonic()
    CORPORA[name][1](top, quick)
    fix_times(top)
    summary = tree_summary(top) | {"layout": LAYOUTS.get(name, 1)}
    done.write_text(json.dumps(summary))
    log(f"  {summary['files']} files, {summary['bytes'] / MIB:.1f} MiB "
        f"in {time.monotonic() - started:.0f} s")
    return top, summary


# ---- tools and tasks -----------------------------------------------------------------------

@dataclass
class Measure:
    walls: list = field(default_factory=list)
    cpus: list = field(default_factory=list)
    rss: list = field(default_factory=list)
    failure: str = ""

    def median(self, values):
        return statistics.median(values) if values else None


def timed(cmd, cwd, measure, timing_file, env=None):
    command = ["/usr/bin/time", "-f", "%e %U %S %M", "-o", str(timing_file), "--"] + cmd
    result = subprocess.run(command, cwd=cwd, stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE, check=False,
                            env=dict(os.environ, **env) if env else None)
    if result.returncode != 0:
        tail = result.stderr.decode(errors="replace").strip().splitlines()[-3:]
        measure.failure = f"exit {result.returncode}: " + " / ".join(tail)
        return
    wall, user, system, rss_kib = timing_file.read_text().split()[-4:]
    measure.walls.append(float(wall))
    measure.cpus.append(float(user) + float(system))
    measure.rss.append(int(rss_kib) * 1024)


def sh(script):
    return ["sh", "-c", script]


def fresh_folder(path):
    shutil.rmtree(path, ignore_errors=True)
    path.mkdir(parents=True)


@dataclass
class Step:
    """One tool's command in a task. cmd(round) gives the command line, prepare(round) runs
    untimed before it; env is added to the environment of the timed command."""
    tool: str
    cmd: object
    prepare: object = None
    env: dict = None


@dataclass
class Task:
    name: str
    steps: list
    # The commands write a tree of files: each timed run writes into a folder of its own
    # (never one just emptied), and the folders are removed only after the task's last round.
    writes_tree: bool = False


class Settler:
    """File creation right after a mass deletion is several times slower on ext4 for every
    tool: the inode allocator passes over inodes deleted in the last minute (five while their
    table block is not yet written back). So the trees written by timed runs are removed only
    after the task's last round, and before the next task that writes a tree the file system
    is synced and the run waits until `pause` seconds have passed since that removal."""

    def __init__(self, pause):
        self.pause = pause
        self.removed_at = None

    def remove(self, path):
        if path.exists():
            # Moved aside first, so that the name is free at once; rm is several times faster
            # than shutil.rmtree on 100,000s of files.
            aside = path.with_name(f".removing-{path.name}")
            subprocess.run(["rm", "-rf", "--", str(aside)], check=False)
            os.rename(path, aside)
            subprocess.run(["rm", "-rf", "--", str(aside)], check=False)
            self.removed_at = time.monotonic()

    def settle(self):
        if self.removed_at is None:
            return
        os.sync()
        left = self.pause - (time.monotonic() - self.removed_at)
        if left > 0:
            log(f"  waiting {left:.0f} s after the last removal of a tree ...")
            time.sleep(left)
        self.removed_at = None


class LoopFloor(Settler):
    """The trees of each round of a task go to a file system of their own: a new ext4 in a
    sparse image file, loop-mounted for the round and unmounted and deleted after it. Every timed run then
    writes onto a clean floor, and no tree is deleted file by file (on a busy disk that takes
    minutes per 100,000 files). Needs root (mount)."""

    def begin(self, out, trees, summary):
        image = out.with_name(out.name + ".img")
        self.end(out)
        # Sparse: room for every tree of the round with blocks of 4 KiB, and inodes for them.
        per_tree = summary["bytes"] + summary["files"] * 8192 + 64 * MIB
        size = trees * per_tree * 2 + 256 * MIB
        inodes = trees * summary["files"] * 2 + 65536
        with open(image, "wb") as f:
            f.truncate(size)
        run(["mkfs.ext4", "-q", "-F", "-m", "0", "-N", str(inodes), str(image)])
        out.mkdir(parents=True, exist_ok=True)
        # Direct I/O to the image: its blocks are not cached a second time as pages of the
        # image file, which would halve the memory left for the trees and the tools.
        device = output(["losetup", "-f", "--show", "--direct-io=on", str(image)])
        # noinit_itable: no kernel thread zeroing the inode tables while tools are timed.
        if device:
            run(["mount", "-o", "noinit_itable", device, str(out)])
        else:
            run(["mount", "-o", "loop,noinit_itable", str(image), str(out)])

    def end(self, out):
        image = out.with_name(out.name + ".img")
        if os.path.ismount(out):
            device = output(["findmnt", "-n", "-o", "SOURCE", str(out)])
            run(["umount", str(out)])
            if device.startswith("/dev/loop"):
                subprocess.run(["losetup", "-d", device], check=False)
        image.unlink(missing_ok=True)
        if out.exists():
            self.remove(out)


def make_floor(kind, pause):
    if kind == "settle":
        floor = Settler(pause)
        floor.begin = lambda out, trees, summary: (floor.settle(), out.mkdir(parents=True))
        floor.end = floor.remove
        return floor
    return LoopFloor(pause)


def slug(tool):
    return "".join(c if c.isalnum() else "-" for c in tool).strip("-")


def tasks_for(corpus, name, tools, work, quick):
    """[Task] for one corpus. Commands run in the corpora folder, so every archive stores the
    corpus folder's name as its first level. The tvk steps are repeated for tools["before"]
    (the code before this round) when given."""
    a = {tool: work / f"a.{ext}" for tool, ext in
         (("tvk", "tvk"), ("zip", "zip"), ("7z", "7z"), ("tar|zstd", "tar.zst"),
          ("tar", "tar"))}
    outs = work / "out"
    one = work / "one-kb.txt"
    seven = tools["7z"]
    # Every tvk-like tool: the build timed, and the build before this round when given.
    tvks = [("tvk", tools["tvk"])] + ([(BEFORE, tools["before"])] if tools.get("before") else [])

    def out(tool, round_number):
        return outs / f"{slug(tool)}-{round_number}"

    def extracting(tool, make):
        """A step that extracts into a fresh folder of its own each round."""
        def prepare(r):
            out(tool, r).mkdir(parents=True)
            # What the previous run left dirty is written back now, untimed: no tool pays for
            # another's writeback (each tree is hundreds of MiB of dirty pages).
            os.sync()
        return Step(tool, lambda r: make(out(tool, r)), prepare)

    def created(tool, archive, make):
        """A create into a fresh name each round; the last one becomes the task's archive."""
        def prepare(r):
            archive.with_name(f"new-{r}-{archive.name}").unlink(missing_ok=True)
            os.sync()
        def cmd(r):
            return make(archive.with_name(f"new-{r}-{archive.name}"))
        return Step(tool, cmd, prepare)

    def on_copy(tool, archive, make, env=None):
        """A change of one entry, timed on a fresh copy of the archive each round."""
        def copy(r):
            shutil.copyfile(archive, work / f"w-{slug(tool)}-{r}{archive.suffix}")
        return Step(tool, lambda r: make(work / f"w-{slug(tool)}-{r}{archive.suffix}"), copy, env)

    files = sorted(tree_listing(corpus))
    plain = [f for f in files if all(c.isalnum() or c in "._-/" for c in f)]
    victim = f"{name}/{plain[len(plain) // 2]}"
    tvk_victim = victim.replace("/", "\\")
    renamed = victim + ".renamed"

    create = [created(tool, a["tvk"] if tool == "tvk" else work / f"b.{slug(tool)}.tvk",
                      lambda path, t=binary: [t, "create", "-q", str(path), name])
              for tool, binary in tvks]
    create += [
        created("zip -6", a["zip"], lambda path: ["zip", "-6", "-r", "-q", str(path), name]),
        created("7z -ms=off", a["7z"], lambda path: [seven, "a", "-ms=off", "-bd", "-bso0",
                                                     "-bsp0", str(path), name]),
        created("tar|zstd -3 -T0", a["tar|zstd"],
                lambda path: sh(f"tar -cf - {name} | zstd -3 -T0 -q -f -o {path}")),
        created("tar (plain)", a["tar"], lambda path: ["tar", "-cf", str(path), name]),
    ]
    tvk = tools["tvk"]
    tasks = [Task("create", create)]
    if name == "big":
        # Both cores on big files: the same create with one and with two workers.
        workers = []
        for tool, binary in tvks:
            for count in (1, 2):
                step = created(f"{tool}, {count} worker{'s' if count > 1 else ''}",
                               work / f"c{count}.{slug(tool)}.tvk",
                               lambda path, t=binary: [t, "create", "-q", str(path), name])
                step.env = {"TOVASK_WORKERS": str(count)}
                workers.append(step)
        for count in (1, 2):
            workers.append(created(f"tar|zstd -3 -T{count}", work / f"c{count}.tar.zst",
                                   lambda path, c=count: sh(f"tar -cf - {name} | zstd -3 -T{c} "
                                                            f"-q -f -o {path}")))
        tasks.append(Task("create with 1 / 2 workers", workers))
    tasks += [
        Task("list", [Step(tool, lambda r, t=binary: [t, "list", str(a["tvk"])])
                      for tool, binary in tvks] + [
            Step("unzip -l", lambda r: ["unzip", "-l", str(a["zip"])]),
            Step("7z l", lambda r: [seven, "l", str(a["7z"])]),
            Step("zstd -d|tar -t", lambda r: sh(f"zstd -dc {a['tar|zstd']} | tar -tf -")),
        ]),
        Task("test", [Step(tool, lambda r, t=binary: [t, "test", "-q", str(a["tvk"])])
                      for tool, binary in tvks] + [
            Step("unzip -t", lambda r: ["unzip", "-tq", str(a["zip"])]),
            Step("7z t", lambda r: [seven, "t", "-bd", "-bso0", "-bsp0", str(a["7z"])]),
            Step("zstd -t", lambda r: ["zstd", "-t", "-q", str(a["tar|zstd"])]),
        ]),
        Task("extract", [extracting(tool, lambda o, t=binary: [t, "extract", "-q",
                                                                str(a["tvk"]), "-o", str(o)])
                         for tool, binary in tvks] + [
            extracting("unzip", lambda o: ["unzip", "-q", str(a["zip"]), "-d", str(o)]),
            extracting("7z x", lambda o: [seven, "x", "-bd", "-bso0", "-bsp0", f"-o{o}",
                                          str(a["7z"])]),
            extracting("zstd -d|tar -x",
                       lambda o: sh(f"zstd -dc {a['tar|zstd']} | tar -xf - -C {o}")),
            extracting("tar -x (plain)", lambda o: ["tar", "-xf", str(a["tar"]), "-C", str(o)]),
        ], writes_tree=True),
    ]

    # Changes of one entry, each on a fresh copy of the archive; `cp` of the archive is what
    # "about one copy of the archive" means.
    nosync = shutil.which("eatmydata")

    def one_entry(task, tvk_args, peers):
        steps = [on_copy(tool, a["tvk"], lambda w, t=binary: [t] + tvk_args(w))
                 for tool, binary in tvks]
        if nosync:
            # The same tvk change with fsync made a no-op: what the flush of the new archive
            # costs (the peers replace their archives without one).
            steps.insert(1, on_copy(NO_FLUSH, a["tvk"],
                                    lambda w: [nosync, tvk] + tvk_args(w)))
        steps.append(Step(COPY, lambda r: ["cp", str(a["tvk"]), str(work / f"cp-{r}.tvk")]))
        return Task(task, steps + peers)

    tasks += [
        one_entry("add 1 KB", lambda w: ["add", "-q", str(w), str(one)], [
            on_copy("zip", a["zip"], lambda w: ["zip", "-q", "-j", str(w), str(one)]),
            on_copy("7z a", a["7z"], lambda w: [seven, "a", "-ms=off", "-bd", "-bso0", "-bsp0",
                                                str(w), str(one)]),
        ]),
        one_entry("delete 1", lambda w: ["delete", "-q", str(w), tvk_victim], [
            on_copy("zip -d", a["zip"], lambda w: ["zip", "-q", "-d", str(w), victim]),
            on_copy("7z d", a["7z"], lambda w: [seven, "d", "-bd", "-bso0", "-bsp0", str(w),
                                                victim]),
        ]),
        # zip has no rename.
        one_entry("rename 1", lambda w: ["rename", str(w), tvk_victim,
                                         renamed.replace("/", "\\")], [
            on_copy("7z rn", a["7z"], lambda w: [seven, "rn", "-bd", "-bso0", "-bsp0", str(w),
                                                 victim, renamed]),
        ]),
        # No peer sets a password on one stored entry; the time includes the key derivation.
        one_entry("set password of 1", lambda w: ["encrypt", "-q", "-p", PASSWORD, str(w),
                                                  tvk_victim], []),
    ]
    if name == "tiny":
        named = evenly(files, SIZES["named"][quick])
        tvk_names = [f"{name}\\{n}".replace("/", "\\") for n in named]
        tasks.append(Task(f"extract named ({len(named)})", [
            extracting(tool, lambda o, t=binary: [t, "extract", "-q", str(a["tvk"])]
                       + tvk_names + ["-o", str(o)]) for tool, binary in tvks] + [
            extracting("unzip", lambda o: ["unzip", "-q", str(a["zip"])]
                       + [f"{name}/{n}" for n in named] + ["-d", str(o)]),
        ], writes_tree=True))
    return tasks, a


def measure_corpus(name, corpus, summary, tools, scratch, runs, quick, skip, floor):
    work = scratch / "work" / name
    if isinstance(floor, LoopFloor):
        floor.end(work / "out")
    floor.remove(work)
    work.mkdir(parents=True)
    (work / "one-kb.txt").write_bytes(bytes((32 + i % 95) for i in range(1024)))
    timing = work / "time.txt"
    tasks, archives = tasks_for(corpus, name, tools, work, quick)
    results = {}
    for task in tasks:
        steps = [s for s in task.steps if not any(s.tool.startswith(k) for k in skip)]
        measures = {step.tool: Measure() for step in steps}
        # On loop-mounted floors every round gets a new one: with the trees of all rounds on
        # one, plain tar -x took up to 5 times as long as on a new one (bench/README.md).
        per_round = task.writes_tree and isinstance(floor, LoopFloor)
        for rounds in ([range(r, r + 1) for r in range(runs)] if per_round else [range(runs)]):
            if task.writes_tree:
                floor.begin(work / "out", len(steps) * len(rounds), summary)
            try:
                run_rounds(task, steps, measures, rounds, corpus, work, timing)
            finally:
                if task.writes_tree:
                    floor.end(work / "out")
        log(f"  {name} {task.name}: " + ", ".join(
            f"{tool} {m.median(m.walls):.2f}s" if m.walls else f"{tool} FAILED"
            for tool, m in measures.items()))
        results[task.name] = measures
    sizes = {tool: path.stat().st_size for tool, path in archives.items() if path.exists()}
    if tools.get("before") and (work / f"b.{slug(BEFORE)}.tvk").exists():
        sizes[BEFORE] = (work / f"b.{slug(BEFORE)}.tvk").stat().st_size
    return results, sizes


def run_rounds(task, steps, measures, rounds, corpus, work, timing):
    """The task's rounds (numbers), the tools taking turns; the copies made for the changes go
    after."""
    for round_number in rounds:
        # The tools take turns, starting one further along in each round.
        turn = round_number % len(steps)
        for step in steps[turn:] + steps[:turn]:
            measure = measures[step.tool]
            if measure.failure:
                continue
            if step.prepare:
                step.prepare(round_number)
            timed(step.cmd(round_number), corpus.parent, measure, timing, step.env)
            if task.writes_tree and round_number == 0 and step.tool in ("tvk", BEFORE) \
                    and task.name == "extract":
                check_extraction(corpus, work / "out" / f"{slug(step.tool)}-0" / corpus.name,
                                 measure)
        if task.name == "create" or task.name.startswith("create with"):
            # The newest archive of each tool is the one later tasks use; the others go.
            for path in list(work.glob("new-*")):
                final = path.with_name(path.name.split("-", 2)[2])
                if path.name.startswith(f"new-{round_number}-"):
                    os.replace(path, final)
                else:
                    path.unlink()
    for path in work.glob("w-*"):
        path.unlink()
    for path in work.glob("cp-*"):
        path.unlink()


def check_extraction(corpus, extracted, measure):
    """tvk's output must be the corpus (names and sizes): a fast wrong extraction is no win."""
    if not measure.failure and tree_listing(extracted) != tree_listing(corpus):
        measure.failure = "the extracted tree differs from the corpus"


# ---- report --------------------------------------------------------------------------------

def machine_description(scratch):
    cpu = next((line.split(":", 1)[1].strip() for line in
                Path("/proc/cpuinfo").read_text().splitlines() if line.startswith("model name")),
               platform.processor())
    memory = next(int(line.split()[1]) * 1024 for line in
                  Path("/proc/meminfo").read_text().splitlines() if line.startswith("MemTotal"))
    mount = output(["findmnt", "-n", "-o", "SOURCE,FSTYPE", "-T", str(scratch)])
    commit = output(["git", "-C", str(REPO), "rev-parse", "--short", "HEAD"])
    if output(["git", "-C", str(REPO), "status", "--porcelain", "--untracked-files=no"]):
        commit += " (with uncommitted changes)"
    return [
        ("CPU", f"{cpu}, {os.cpu_count()} logical cores"),
        ("RAM", f"{memory / (1 << 30):.1f} GiB"),
        ("scratch file system", f"{scratch} on {mount or '?'}"),
        ("kernel", f"{platform.system()} {platform.release()}"),
        ("load average at start", " ".join(f"{v:.2f}" for v in os.getloadavg())),
        ("tvk commit", commit or "?"),
        ("peers", "; ".join(filter(None, [
            output(["zip", "-v"]).splitlines()[1:2][0] if output(["zip", "-v"]) else "",
            output(["unzip", "-v"]).splitlines()[0] if output(["unzip", "-v"]) else "",
            output(["zstd", "--version"]),
            output(["tar", "--version"]).splitlines()[0],
            next((line for line in output([TOOLS_7Z[0]]).splitlines() if line.strip()), ""),
        ]))),
    ]


TOOLS_7Z = ["7z"]


def fmt_seconds(value):
    return "–" if value is None else f"{value:.2f}"


def fmt_mib(value):
    return "–" if value is None else f"{value / MIB:.1f}"


def ratio(a, b):
    return None if a is None or not b else a / b


def fmt_ratio(value):
    return "–" if value is None else f"{value:.2f}×"


def cell(text):
    """A table cell: a "|" inside would end it."""
    return str(text).replace("|", "\\|")


NO_FLUSH = "tvk, no flush (eatmydata)"
BEFORE = "tvk before"
COPY = "cp (one copy of the archive)"
PASSWORD = "bench-password"
ARCHIVE_TOOL = {"zip -6": "zip", "7z -ms=off": "7z", "tar|zstd -3 -T0": "tar|zstd",
                "tar (plain)": "tar", "tvk": "tvk", BEFORE: BEFORE}

# Targets: (corpus, task prefix, figure, peer, limit, text). Figures: "wall" tvk / peer (met
# at or below the limit), "size" archive size / the peer's, "seconds" tvk's own wall time,
# "speedup" tvk's wall with 1 worker / with 2 (met at or above the limit), "memory" the peak
# resident set / (2 × the largest file + 64 MiB).
TARGETS = [
    ("source", "extract", "wall", "tar -x (plain)", 1.3, "extract ≤ 1.3 × tar -x"),
    ("mixed", "extract", "wall", "tar -x (plain)", 1.3, "extract ≤ 1.3 × tar -x"),
    ("big", "extract", "wall", "tar -x (plain)", 1.3, "extract ≤ 1.3 × tar -x"),
    ("tiny", "extract", "wall", "unzip", 0.8, "extract ≤ 0.8 × unzip"),
    ("source", "create", "wall", "tar|zstd -3 -T0", 1.2, "create ≤ 1.2 × tar | zstd -3 -T0"),
    ("big", "create", "wall", "tar|zstd -3 -T0", 1.2, "create ≤ 1.2 × tar | zstd -3 -T0"),
    ("big", "create with", "speedup", "tar|zstd -3 -T", 1.7, "create: 1 / 2 workers ≥ 1.7"),
    ("source", "add 1 KB", "wall", "zip", 1.0, "add 1 KB ≤ zip"),
    ("source", "delete 1", "wall", "zip -d", 1.0, "delete 1 entry ≤ zip -d"),
    ("tiny", "add 1 KB", "wall", "zip", 1.0, "add 1 KB ≤ zip"),
    ("tiny", "delete 1", "wall", "zip -d", 1.0, "delete 1 entry ≤ zip -d"),
    ("source", "rename 1", "wall", COPY, 1.5, "rename ≈ one copy (≤ 1.5 × cp)"),
    ("tiny", "rename 1", "wall", COPY, 1.5, "rename ≈ one copy (≤ 1.5 × cp)"),
    ("tiny", "test", "wall", "unzip -t", 1.0, "test ≤ unzip -t"),
    ("source", "create", "size", "zip -6", 1.0, "archive ≤ zip -6's"),
    ("tiny", "create", "memory", None, 1.0, "peak memory ≤ 2 × largest file + 64 MiB"),
]
# Targets of earlier rounds that still hold.
EARLIER_TARGETS = [
    ("source", "extract", "wall", "unzip", 0.8, "extract ≤ 0.8 × unzip"),
    ("source", "create", "wall", "zip -6", 1 / 3, "create ≤ 1/3 × zip -6"),
    ("source", "test", "wall", "unzip -t", 0.5, "test ≤ 1/2 × unzip -t"),
    ("tiny", "create", "wall", "zip -6", 1.0, "create ≤ zip"),
    ("tiny", "extract named", "wall", "unzip", 1.0, "extract named ≤ unzip"),
    ("tiny", "list", "seconds", None, 0.3, "tvk list < 0.3 s"),
]
# Setting a password is left out: the key derivation (scrypt) takes a fixed 128 MiB.
MEMORY_TASKS = ["create", "add 1 KB", "delete 1", "rename 1", "extract"]
# The peer a task's row compares with when no target names one.
MAIN_PEER = {"create": "tar|zstd -3 -T0", "list": "unzip -l", "test": "unzip -t",
             "extract": "tar -x (plain)", "add 1 KB": "zip", "delete 1": "zip -d",
             "rename 1": "7z rn", "set password": COPY, "extract named": "unzip",
             "create with": "tar|zstd -3 -T"}


def find_task(results, prefix):
    return next(((task, measures) for task, measures in results.items()
                 if task.startswith(prefix)), (None, None))


def wall(measures, tool):
    m = measures.get(tool) if measures else None
    return m.median(m.walls) if m and m.walls else None


def figure(kind, measures, sizes, summary, tool, peer):
    """(value compared with the limit, tool's figure as shown, peer's figure as shown)."""
    if kind == "size":
        mine, theirs = sizes.get(ARCHIVE_TOOL[tool]), sizes.get(ARCHIVE_TOOL[peer])
        return ratio(mine, theirs), f"{fmt_mib(mine)} MiB", f"{fmt_mib(theirs)} MiB"
    if kind == "speedup":
        one, two = wall(measures, f"{tool}, 1 worker"), wall(measures, f"{tool}, 2 workers")
        p1, p2 = wall(measures, f"{peer}1"), wall(measures, f"{peer}2")
        return (ratio(one, two), f"{fmt_seconds(one)} / {fmt_seconds(two)} s "
                f"({fmt_ratio(ratio(one, two))})",
                f"{fmt_seconds(p1)} / {fmt_seconds(p2)} s ({fmt_ratio(ratio(p1, p2))})")
    if kind == "memory":
        m = measures.get(tool)
        peak = max(m.rss) if m and m.rss else None
        budget = 2 * summary["largest"] + 64 * MIB
        return ratio(peak, budget), f"{fmt_mib(peak)} MiB", f"limit {fmt_mib(budget)} MiB"
    mine = wall(measures, tool)
    if kind == "seconds":
        return mine, f"{fmt_seconds(mine)} s", ""
    theirs = wall(measures, peer)
    return ratio(mine, theirs), f"{fmt_seconds(mine)} s", (
        f"{fmt_seconds(theirs)} s" if theirs is not None else "")


def verdict(kind, value, limit):
    if value is None:
        return "–"
    if kind == "speedup":
        return "met" if value >= limit else f"**not met** (reaches {value / limit:.2f} of it)"
    return "met" if value <= limit else f"**not met** ({value / limit:.2f}× the limit)"


def shown_value(kind, value):
    return fmt_seconds(value) + " s" if kind == "seconds" else fmt_ratio(value)


def comparison_rows(all_results, summaries, targets, every_task):
    """(corpus, task, kind, before shown, after shown, peer name, peer shown, value before,
    value after, limit text, verdict). With every_task, tasks without a target get a row
    against their main peer too."""
    rows = []
    for corpus, (results, sizes) in all_results.items():
        summary = summaries[corpus]
        covered = set()
        for t_corpus, prefix, kind, peer, limit, text in targets:
            task, measures = find_task(results, prefix)
            if t_corpus != corpus or measures is None:
                continue
            covered.add(task)
            value, after, peer_shown = figure(kind, measures, sizes, summary, "tvk", peer)
            before_value, before, _ = figure(kind, measures, sizes, summary, BEFORE, peer)
            limit_text = f"{text}" if kind in ("memory", "seconds", "speedup") else (
                f"{text} ({limit:.2f}×)")
            rows.append((corpus, task, kind, before, after,
                         peer or "", peer_shown, before_value, value, limit_text,
                         verdict(kind, value, limit)))
        if not every_task:
            continue
        for task, measures in results.items():
            if task in covered:
                continue
            peer = next((MAIN_PEER[k] for k in sorted(MAIN_PEER, key=len, reverse=True)
                         if task.startswith(k)), None)
            kind = "speedup" if task.startswith("create with") else "wall"
            value, after, peer_shown = figure(kind, measures, sizes, summary, "tvk", peer)
            before_value, before, _ = figure(kind, measures, sizes, summary, BEFORE, peer)
            rows.append((corpus, task, kind, before, after, peer or "", peer_shown,
                         before_value, value, "", ""))
    return rows


def comparison_table(rows, with_before):
    head = ["corpus", "work"] + (["before", "after"] if with_before else ["tvk"]) + [
        "peer", "peer's figure", "ratio" + (" before → after" if with_before else ""),
        "target", "met"]
    lines = ["| " + " | ".join(head) + " |", "|" + "---|" * len(head)]
    for (corpus, task, kind, before, after, peer, peer_shown, before_value, value, target,
         met) in rows:
        ratio_text = shown_value(kind, value)
        if with_before:
            ratio_text = f"{shown_value(kind, before_value)} → {ratio_text}"
        cells = [corpus, task] + ([before] if with_before else []) + [
            after, peer, peer_shown, ratio_text, target, met]
        lines.append("| " + " | ".join(cell(c) for c in cells) + " |")
    return lines


def memory_rows(all_results, summaries):
    rows = []
    for corpus, (results, _) in all_results.items():
        budget = 2 * summaries[corpus]["largest"] + 64 * MIB
        for task in MEMORY_TASKS:
            _, measures = find_task(results, task)
            if measures is None or "tvk" not in measures or not measures["tvk"].rss:
                continue
            peak = max(measures["tvk"].rss)
            rows.append(f"| {corpus} | {cell(task)} | {fmt_mib(peak)} | {fmt_mib(budget)} | "
                        f"{verdict('memory', peak / budget, 1.0)} |")
    return rows


def write_report(path, args, machine, summaries, all_results, runs, floor, settle, load_end):
    with_before = any(BEFORE in measures for results, _ in all_results.values()
                      for measures in results.values())
    lines = ["# Benchmark results", "",
             f"Written by `bench/run.sh{' ' + ' '.join(args) if args else ''}` on "
             f"{datetime.datetime.now(datetime.timezone.utc):%Y-%m-%d %H:%M} UTC. Every figure "
             f"is the median of {runs} rounds in which the tools take turns; CPU is user + "
             "system time, memory the largest process's maximum resident set. Ratios are "
             "tvk / peer: below 1 tvk is faster or smaller. Files are in the page cache.", "",
             "Every timed extraction writes into a folder of its own that did not exist "
             "before, the same for every tool. " + (
                 "The folders of each round of a task are on a new ext4 file system of their "
                 "own (a loop-mounted sparse image in the scratch folder, made before the round "
                 "and unmounted and deleted after it), so no tool writes onto a floor just "
                 "cleared or filled by the rounds before, and no tree is deleted file by file. "
                 if floor == "loop" else
                 "The extracted trees are removed only after the task's last round; before "
                 "the next task that writes a tree the file system is synced and the run waits "
                 f"until {settle:.0f} s have passed since that removal. ") +
             "File creation right after a mass deletion is 5–20× slower on ext4 for "
             "every tool (the inode allocator passes over inodes deleted in the last minute), "
             "so removing the previous output just before a timed extraction, as this "
             "harness used to, made every extraction slow and squeezed every extraction ratio "
             "towards 1. Each create writes a new file name; each change of one entry works on "
             "a fresh copy of the archive, made untimed.", "",
             "| machine | |", "|---|---|"]
    lines += [f"| {key} | {cell(value)} |" for key, value in machine]
    lines += [f"| load average at the end | {load_end} |"]
    lines += ["", "## Targets" + (", before and after" if with_before else ""), ""]
    if with_before:
        lines += [f"`before` is `{BEFORE}`: the build given with `--before-tvk`, timed in the "
                  "same rounds as the build under test (`after`).", ""]
    lines += comparison_table(comparison_rows(all_results, summaries, TARGETS, True),
                              with_before)
    lines += ["", "Tasks without a target are compared with their nearest peer. "
              f"`{COPY}` copies the archive with `cp` (page cache to page cache, no flush): "
              "what a change of one entry would cost if it were one copy. Setting a password "
              "also derives the key (scrypt, a fixed 128 MiB and most of a second on a "
              "loaded core), so it has no target against the copy: compare it with the "
              "rename of the same archive.", "",
              "## Targets of earlier rounds", ""]
    lines += comparison_table(comparison_rows(all_results, summaries, EARLIER_TARGETS, False),
                              with_before)
    lines += ["", "Peak memory of every change against its bound (2 × the largest file + "
              "64 MiB):", "", "| corpus | work | peak MiB | limit MiB | met |",
              "|---|---|---|---|---|"] + memory_rows(all_results, summaries)
    lines += ["", f"`{NO_FLUSH}` is the same tvk command run under `eatmydata`, which turns "
              "`fsync` into nothing: tvk flushes a new archive to the disk before it replaces "
              "the old one, because the old archive's data is at stake; zip and 7z replace "
              "theirs without a flush. The difference between the two tvk rows is that flush."]
    for corpus, (results, sizes) in all_results.items():
        summary = summaries[corpus]
        lines += ["", f"## {corpus}: {CORPORA[corpus][0]}", "",
                  f"{summary['files']:,} files, {summary['bytes'] / MIB:,.1f} MiB, largest "
                  f"{summary['largest'] / MIB:,.2f} MiB.", "",
                  "| work | tool | wall s | CPU s | peak MiB | archive MiB | tvk/peer wall | "
                  "tvk/peer CPU | tvk/peer size |", "|---|---|---|---|---|---|---|---|---|"]
        for task, measures in results.items():
            tvk = measures.get("tvk")
            for tool, m in measures.items():
                if m.failure and not m.walls:
                    lines.append(f"| {task} | {cell(tool)} | failed: {cell(m.failure)} | | | | | | |")
                    continue
                size = sizes.get(ARCHIVE_TOOL.get(tool, "")) if task == "create" else None
                peer = not tool.startswith("tvk") and tvk is not None and tvk.walls
                row = [task, tool, fmt_seconds(m.median(m.walls)), fmt_seconds(m.median(m.cpus)),
                       fmt_mib(m.median(m.rss)), fmt_mib(size),
                       fmt_ratio(ratio(tvk.median(tvk.walls), m.median(m.walls))) if peer else "",
                       fmt_ratio(ratio(tvk.median(tvk.cpus), m.median(m.cpus))) if peer else "",
                       fmt_ratio(ratio(sizes.get("tvk"), size)) if peer and size else ""]
                if m.failure:
                    row[1] += f" (failed: {m.failure})"
                lines.append("| " + " | ".join(cell(c) for c in row) + " |")
    lines += [""]
    path.write_text("\n".join(lines))


# ---- set-up --------------------------------------------------------------------------------

def install_peers():
    missing = [p for p, cmd in (("zip", "zip"), ("unzip", "unzip"), ("zstd", "zstd"),
                                ("tar", "tar"), ("hyperfine", "hyperfine"),
                                ("eatmydata", "eatmydata"))
               if shutil.which(cmd) is None]
    if shutil.which("7z") is None and shutil.which("7zz") is None:
        missing.append("7zip")
    if not Path("/usr/bin/time").exists():
        missing.append("time")
    if not missing:
        return
    log(f"installing {' '.join(missing)} ...")
    sudo = [] if os.geteuid() == 0 else ["sudo"]
    env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
    run(sudo + ["apt-get", "install", "-y", "-q"] + missing, env=env,
        stdout=subprocess.DEVNULL)


def build_tvk():
    log("building tvk (release preset) ...")
    run(["cmake", "--preset", "release"], cwd=REPO, stdout=subprocess.DEVNULL)
    run(["cmake", "--build", "--preset", "release", "--target", "tvk"], cwd=REPO,
        stdout=subprocess.DEVNULL)
    return REPO / "build" / "release" / "bin" / "tvk"


def settle_message_file(tvk):
    """tvk writes its message file beside itself at its first run and looks at a file changed
    in the last ten seconds more often (message_file_cache.h); everyday use meets an old one."""
    subprocess.run([str(tvk), "--help"], stdout=subprocess.DEVNULL, check=False)
    ini = tvk.parent / "DAZezo.ini"
    if ini.exists():
        age = time.time() - ini.stat().st_ctime
        if age < 11:
            time.sleep(11 - age)


def check_space(scratch, names, quick, runs, with_before):
    need = {"source": 450 * MIB, "mixed": 400 * MIB, "big": 650 * MIB, "tiny": 450 * MIB}
    factor = 0.05 if quick else 1.0
    # The corpus, its archives and the extractions of one task (every tool, every round),
    # removed after the task.
    extractions = (6 if with_before else 5) * runs
    largest = max(need[n] for n in names)
    wanted = (sum(need[n] for n in names) * 5 + largest * extractions) * factor + 512 * MIB
    free = shutil.disk_usage(scratch).free
    if free < wanted:
        sys.exit(f"{scratch}: {free / MIB:.0f} MiB free, the run needs about "
                 f"{wanted / MIB:.0f} MiB (corpora, their archives, the extractions of one "
                 "task in every round)")


def prepare_scratch(scratch):
    if scratch.exists() and any(scratch.iterdir()) and not (scratch / MARKER).exists():
        sys.exit(f"{scratch} exists and is not a benchmark scratch folder; choose another")
    scratch.mkdir(parents=True, exist_ok=True)
    (scratch / MARKER).touch()


def remove_scratch(scratch):
    if (scratch / MARKER).exists():
        # A run stopped in a task may have left its loop-mounted file system.
        for line in Path("/proc/mounts").read_text().splitlines():
            point = line.split()[1]
            if point.startswith(f"{scratch}/"):
                run(["umount", point])
        shutil.rmtree(scratch)
        log(f"removed {scratch}")
    elif scratch.exists():
        sys.exit(f"{scratch} is not a benchmark scratch folder (no {MARKER}); left alone")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--quick", action="store_true", help="small corpora, for a smoke run")
    parser.add_argument("--runs", type=int, default=3, help="rounds per task (median)")
    parser.add_argument("--corpora", default="source,mixed,big,tiny",
                        help="comma-separated subset of source, mixed, big, tiny")
    parser.add_argument("--skip", default="", help="comma-separated tools to leave out, e.g. 7z")
    parser.add_argument("--scratch", type=Path,
                        help="folder for corpora and archives (default: "
                             "$TMPDIR/tvk-bench or tvk-bench-quick)")
    parser.add_argument("--tvk", type=Path, help="use this tvk instead of building one")
    parser.add_argument("--before-tvk", type=Path,
                        help="also time this tvk (the code before a change) in the same "
                             "rounds; the report shows before and after")
    parser.add_argument("--settle", type=float,
                        help="with --floor settle: seconds between removing extracted trees "
                             "and the next timed extraction (default 65, with --quick 2)")
    parser.add_argument("--floor", choices=["loop", "settle"],
                        help="where timed extractions write: loop, a new ext4 file system per "
                             "round of a task (default when root); settle, the scratch folder, trees "
                             "removed after the task and a pause before the next")
    parser.add_argument("--output", type=Path,
                        help="report file (default bench/RESULTS.md; with --quick the scratch "
                             "folder's RESULTS-quick.md)")
    parser.add_argument("--no-install", action="store_true", help="do not install the peers")
    parser.add_argument("--remove", action="store_true",
                        help="remove the scratch folder (corpora included) and stop")
    args = parser.parse_args()

    scratch = (args.scratch or Path(tempfile.gettempdir()) /
               ("tvk-bench-quick" if args.quick else "tvk-bench")).resolve()
    if args.remove:
        remove_scratch(scratch)
        return
    names = [n for n in args.corpora.split(",") if n]
    if unknown := [n for n in names if n not in CORPORA]:
        sys.exit(f"unknown corpora: {', '.join(unknown)}")
    skip = [s for s in args.skip.split(",") if s]

    if not args.no_install:
        install_peers()
    seven = shutil.which("7z") or shutil.which("7zz")
    if seven is None and "7z" not in skip:
        sys.exit("7z not found: install 7zip or pass --skip 7z")
    TOOLS_7Z[0] = seven or "7z"
    tvk = (args.tvk or build_tvk()).resolve()
    before = args.before_tvk.resolve() if args.before_tvk else None
    if before is not None and not os.access(before, os.X_OK):
        sys.exit(f"{before}: not an executable tvk")

    prepare_scratch(scratch)
    check_space(scratch, names, args.quick, args.runs, before is not None)
    summaries = {}
    corpora = {}
    for name in names:
        corpora[name], summaries[name] = ensure_corpus(scratch, name, int(args.quick))
    machine = machine_description(scratch)
    settle_message_file(tvk)
    if before is not None:
        settle_message_file(before)

    tools = {"tvk": str(tvk), "7z": TOOLS_7Z[0], "before": str(before) if before else None}
    settle = args.settle if args.settle is not None else (2.0 if args.quick else 65.0)
    kind = args.floor or ("loop" if os.geteuid() == 0 and shutil.which("mkfs.ext4")
                          else "settle")
    floor = make_floor(kind, settle)
    all_results = {}
    for name in names:
        log(f"timing {name} ({summaries[name]['files']} files) ...")
        all_results[name] = measure_corpus(name, corpora[name], summaries[name], tools,
                                           scratch, args.runs, int(args.quick), skip, floor)
    load_end = " ".join(f"{v:.2f}" for v in os.getloadavg())
    report = args.output or (scratch / "RESULTS-quick.md" if args.quick
                             else REPO / "bench" / "RESULTS.md")
    shown_args = sys.argv[1:]
    write_report(report, shown_args, machine, summaries, all_results, args.runs,
                 kind, settle, load_end)
    raw = {name: {task: {tool: vars(m) for tool, m in measures.items()}
                  for task, measures in results.items()} | {"sizes": sizes}
           for name, (results, sizes) in all_results.items()}
    (scratch / "results.json").write_text(json.dumps(raw, indent=1))
    log(f"wrote {report} (raw figures in {scratch / 'results.json'})")


if __name__ == "__main__":
    main()
