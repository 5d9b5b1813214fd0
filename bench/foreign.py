#!/usr/bin/env python3
"""tvk on archives of other formats against the tools made for them; writes a Markdown report.

Corpora and timing are compare.py's (the same folders under the same scratch folder, GNU time,
medians of --runs rounds with the tools taking turns). The archives timed here are made once,
untimed, with Debian's zip and tar | zstd from those corpora.

Every timed extraction writes into a folder of its own that did not exist before, on compare.py's
floor: as root, a new ext4 file system loop-mounted for each task and dropped after it; else
the scratch file system, with the trees removed only after the task's last round and a pause
before the next. Removing a large tree just before the next extraction makes file creation
several times slower on ext4 for every tool (freshly freed inodes are passed over), which would
hide the differences this report is for. Each timed run starts after a sync.

--before-tvk times the build before a change in the same rounds, as "tvk before".
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

import compare
from compare import MIB, Measure, ensure_corpus, log, sh, timed, tree_listing

PEERS = {"zip": "zip", "unzip": "unzip", "zstd": "zstd", "bsdtar": "libarchive-tools",
         "tar": "tar"}


def install_peers():
    missing = sorted({package for command, package in PEERS.items()
                      if shutil.which(command) is None})
    if not Path("/usr/bin/time").exists():
        missing.append("time")
    if missing:
        log(f"installing {' '.join(missing)} ...")
        sudo = [] if compare.os.geteuid() == 0 else ["sudo"]
        compare.run(sudo + ["apt-get", "install", "-y", "-q"] + missing,
                    stdout=subprocess.DEVNULL)


def make_archives(corpora, work):
    """The foreign archives, made once from the corpora folder (untimed)."""
    made = {}
    for name, corpus in corpora.items():
        zip_path = work / f"{name}.zip"
        if not zip_path.exists():
            log(f"making {zip_path.name} ...")
            compare.run(["zip", "-6", "-r", "-q", str(zip_path), name], cwd=corpus.parent)
        made[(name, "zip")] = zip_path
        zst_path = work / f"{name}.tar.zst"
        if name == "source" and not zst_path.exists():
            log(f"making {zst_path.name} ...")
            compare.run(sh(f"tar -cf - {name} | zstd -3 -T0 -q -f -o {zst_path}"),
                        cwd=corpus.parent)
        if zst_path.exists():
            made[(name, "tar.zst")] = zst_path
    return made


class Outputs:
    """A new, never used folder for every timed extraction, on the floor of the task."""

    def __init__(self, top, floor):
        self.top = top
        self.floor = floor
        self.count = 0
        floor.end(top)

    def begin(self, trees, summary):
        self.floor.begin(self.top, trees, summary)

    def end(self):
        self.floor.end(self.top)

    def fresh(self):
        self.count += 1
        path = self.top / f"o{self.count:04d}"
        path.mkdir()
        return path


BEFORE = " before"


def tasks_for(tvks, archives, outputs):
    """[(corpus, task, [(tool, cmd_factory)])]: a factory makes the command of one round (and
    the folder it writes into), so every round has its own output folder. tvks: [(suffix,
    binary)], the build timed first, then the one before a change when given."""
    tasks = []
    if ("tiny", "zip") in archives:
        z = archives[("tiny", "zip")]
        tasks.append(("tiny", "list", [
            (f"tvk list{suffix}", lambda t=tvk: ([t, "list", str(z)], None))
            for suffix, tvk in tvks] + [
            ("unzip -l", lambda: (["unzip", "-l", str(z)], None)),
            ("bsdtar -t", lambda: (["bsdtar", "-tf", str(z)], None)),
        ]))
    for kind in ("zip", "tar.zst"):
        if ("source", kind) not in archives:
            continue
        a = archives[("source", kind)]

        def tvk_extract(a=a, tvk=None):
            out = outputs.fresh()
            return [tvk, "extract", "-q", str(a), "-o", str(out)], out

        def bsdtar_extract(a=a):
            out = outputs.fresh()
            return ["bsdtar", "-xf", str(a), "-C", str(out)], out

        tools = [(f"tvk extract{suffix}", lambda a=a, t=tvk: tvk_extract(a, t))
                 for suffix, tvk in tvks] + [("bsdtar -x", bsdtar_extract)]
        if kind == "zip":
            def unzip_extract(a=a):
                out = outputs.fresh()
                return ["unzip", "-q", str(a), "-d", str(out)], out
            tools.append(("unzip", unzip_extract))
        else:
            def tar_extract(a=a):
                out = outputs.fresh()
                return sh(f"zstd -dc {a} | tar -xf - -C {out}"), out
            tools.append(("zstd -d|tar -x", tar_extract))
        tasks.append(("source", f"extract {kind}", tools))
    if ("source", "zip") in archives:
        z = archives[("source", "zip")]

        def convert(tvk):
            target = outputs.fresh() / "c.tvk"
            return [tvk, "convert", "-q", str(z), str(target)], None

        def unzip_then_create():
            out = outputs.fresh()
            return sh(f"unzip -q {z} -d {out} && cd {out} && "
                      f"{tvks[0][1]} create -q {out}/c.tvk source"), None
        tasks.append(("source", "convert zip", [
            (f"tvk convert{suffix}", lambda t=tvk: convert(t)) for suffix, tvk in tvks] + [
            ("unzip + tvk create", unzip_then_create)]))
    return tasks


def measure(tasks, corpora, summaries, work, runs, outputs):
    timing = work / "time.txt"
    results = {}
    for corpus_name, task, tools in tasks:
        measures = {tool: Measure() for tool, _ in tools}
        writes = task != "list"
        if writes:
            outputs.begin(len(tools) * runs, summaries[corpus_name])
        for round_number in range(runs):
            turn = round_number % len(tools)
            for tool, factory in tools[turn:] + tools[:turn]:
                if measures[tool].failure:
                    continue
                cmd, out = factory()
                subprocess.run(["sync"], check=False)
                timed(cmd, work, measures[tool], timing)
                if round_number == 0 and out is not None and tool.startswith("tvk"):
                    corpus = corpora[corpus_name]
                    if tree_listing(out / corpus_name) != tree_listing(corpus):
                        measures[tool].failure = "the extracted tree differs from the corpus"
        if writes:
            outputs.end()
        log(f"  {corpus_name} {task}: " + ", ".join(
            f"{tool} {m.median(m.walls):.2f}s" if m.walls else f"{tool} FAILED ({m.failure})"
            for tool, m in measures.items()))
        results[(corpus_name, task)] = measures
    return results


def median_wall(results, key, tool):
    m = results.get(key, {}).get(tool)
    return m.median(m.walls) if m and m.walls else None


# (corpus, task, tvk's tool, [peer tools summed], limit, text)
TARGETS = [
    ("tiny", "list", "tvk list", ["unzip -l"], 1.0, "list a 100,000-entry zip ≤ unzip -l"),
    ("source", "extract zip", "tvk extract", ["bsdtar -x"], 1.0, "extract zip ≤ bsdtar -x"),
    ("source", "extract zip", "tvk extract", ["unzip"], 1.0, "extract zip ≤ unzip"),
    ("source", "extract tar.zst", "tvk extract", ["bsdtar -x"], 1.0,
     "extract tar.zst ≤ bsdtar -x"),
    ("source", "convert zip", "tvk convert", ["unzip + tvk create"], 1.2,
     "convert zip → .tvk ≤ 1.2 × (unzip + tvk create)"),
]


def desktop_listing(archives, entries):
    """The desktop program's time from opening the 100,000-entry zip to its painted list, when
    list_window_bench is built (release preset with -DTOVASK_BENCH=ON)."""
    bench = compare.REPO / "build" / "release" / "bin" / "list_window_bench"
    z = archives.get(("tiny", "zip"))
    if not bench.exists() or z is None:
        return "not measured (build list_window_bench: see bench/README.md)"
    env = dict(compare.os.environ, QT_QPA_PLATFORM="offscreen")
    result = subprocess.run([str(bench), str(entries), "5", str(z)], env=env, capture_output=True,
                            text=True, check=False)
    lines = [line for line in result.stdout.splitlines() if line.startswith("open to painted")]
    return lines[0] if lines else f"failed: {result.stderr.strip()[-200:]}"


def write_report(path, argv, machine, summaries, archives, results, runs, desktop, floor):
    lines = ["# tvk on archives of other formats", "",
             f"Made by `bench/foreign.py {' '.join(argv)}`: medians of {runs} rounds, tools "
             "taking turns, each run after a sync; every extraction into a new folder on the "
             f"floor `{floor}` (see the script's header).", "", "| machine | |", "|---|---|"]
    lines += [f"| {k} | {compare.cell(v)} |" for k, v in machine]
    lines += ["", "| corpus | files | MiB |", "|---|---|---|"]
    lines += [f"| {n} | {s['files']:,} | {s['bytes'] / MIB:.1f} |" for n, s in summaries.items()]
    lines += ["", "| archive | MiB |", "|---|---|"]
    lines += [f"| {n}.{k} | {p.stat().st_size / MIB:.1f} |" for (n, k), p in archives.items()]
    with_before = any(tool.endswith(BEFORE) for measures in results.values() for tool in measures)
    head = "| target | " + ("tvk before s | " if with_before else "") + \
        "tvk s | peer s | ratio | met |"
    lines += ["", "## Targets", "", head, "|" + "---|" * (head.count("|") - 1)]
    for corpus, task, mine, peers, limit, text in TARGETS:
        a = median_wall(results, (corpus, task), mine)
        walls = [median_wall(results, (corpus, task), p) for p in peers]
        b = None if any(w is None for w in walls) else sum(walls)
        r = compare.ratio(a, b)
        met = "–" if r is None else ("yes" if r <= limit else "no")
        before = (f"{compare.fmt_seconds(median_wall(results, (corpus, task), mine + BEFORE))} | "
                  if with_before else "")
        lines.append(f"| {text} | {before}{compare.fmt_seconds(a)} | {compare.fmt_seconds(b)} | "
                     f"{compare.fmt_ratio(r)} | {met} |")
    lines += ["", f"Desktop program, the 100,000-entry zip (target < 1 s): {desktop}.",
              "", "## Every task", "", "| corpus | task | tool | wall s | CPU s | peak MiB |",
              "|---|---|---|---|---|---|"]
    for (corpus, task), measures in results.items():
        for tool, m in measures.items():
            row = [corpus, task, tool, compare.fmt_seconds(m.median(m.walls)),
                   compare.fmt_seconds(m.median(m.cpus)), compare.fmt_mib(m.median(m.rss))]
            if m.failure:
                row[2] += f" (failed: {m.failure})"
            lines.append("| " + " | ".join(compare.cell(c) for c in row) + " |")
    path.write_text("\n".join(lines) + "\n")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--quick", action="store_true", help="small corpora, a smoke run")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--scratch", type=Path, help="as compare.py's (corpora are shared)")
    parser.add_argument("--tvk", type=Path, help="use this tvk instead of building one")
    parser.add_argument("--before-tvk", type=Path,
                        help="also time this tvk (the code before a change) in the same rounds")
    parser.add_argument("--floor", choices=["loop", "settle"],
                        help="as compare.py's: loop (root) or settle")
    parser.add_argument("--output", type=Path, help="default bench/RESULTS-foreign.md")
    parser.add_argument("--no-install", action="store_true")
    args = parser.parse_args()
    scratch = (args.scratch or Path(tempfile.gettempdir()) /
               ("tvk-bench-quick" if args.quick else "tvk-bench")).resolve()
    if not args.no_install:
        install_peers()
    tvk = str((args.tvk or compare.build_tvk()).resolve())
    compare.prepare_scratch(scratch)
    corpora, summaries = {}, {}
    for name in ("source", "tiny"):
        corpora[name], summaries[name] = ensure_corpus(scratch, name, int(args.quick))
    work = scratch / "work" / "foreign"
    work.mkdir(parents=True, exist_ok=True)
    archives = make_archives(corpora, work)
    kind = args.floor or ("loop" if os.geteuid() == 0 and shutil.which("mkfs.ext4")
                          else "settle")
    outputs = Outputs(work / "out", compare.make_floor(kind, 2.0 if args.quick else 65.0))
    machine = compare.machine_description(scratch)
    tvks = [("", tvk)] + ([(BEFORE, str(args.before_tvk.resolve()))] if args.before_tvk else [])
    try:
        results = measure(tasks_for(tvks, archives, outputs), corpora, summaries, work,
                          args.runs, outputs)
    finally:
        outputs.end()
    report = args.output or (scratch / "RESULTS-foreign-quick.md" if args.quick
                             else compare.REPO / "bench" / "RESULTS-foreign.md")
    desktop = desktop_listing(archives, summaries["tiny"]["files"])
    write_report(report, sys.argv[1:], machine, summaries, archives, results, args.runs, desktop,
                 kind)
    log(f"wrote {report}")


if __name__ == "__main__":
    main()
