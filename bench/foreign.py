#!/usr/bin/env python3
"""tvk on archives of other formats against the tools made for them; writes a Markdown report.

Corpora and timing are compare.py's (the same folders under the same scratch folder, GNU time,
medians of --runs rounds with the tools taking turns). The archives timed here are made once,
untimed, with Debian's zip and tar | zstd from those corpora.

Every timed extraction writes into a folder of its own that did not exist before; all of them
are removed only after the last round. Removing a large tree just before the next extraction
makes file creation several times slower on ext4 for every tool (freshly freed inodes are
passed over), which would hide the differences this report is for.
"""

import argparse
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
    """A new, never used folder for every timed extraction."""

    def __init__(self, top):
        self.top = top
        self.count = 0
        shutil.rmtree(top, ignore_errors=True)
        top.mkdir(parents=True)

    def fresh(self):
        self.count += 1
        path = self.top / f"o{self.count:04d}"
        path.mkdir()
        return path


def tasks_for(tvk, archives, work, outputs):
    """[(corpus, task, [(tool, cmd_factory)])]: a factory makes the command of one round (and
    the folder it writes into), so every round has its own output folder."""
    tasks = []
    if ("tiny", "zip") in archives:
        z = archives[("tiny", "zip")]
        tasks.append(("tiny", "list", [
            ("tvk list", lambda: ([tvk, "list", str(z)], None)),
            ("unzip -l", lambda: (["unzip", "-l", str(z)], None)),
            ("bsdtar -t", lambda: (["bsdtar", "-tf", str(z)], None)),
        ]))
    for kind in ("zip", "tar.zst"):
        if ("source", kind) not in archives:
            continue
        a = archives[("source", kind)]

        def tvk_extract(a=a):
            out = outputs.fresh()
            return [tvk, "extract", "-q", str(a), "-o", str(out)], out

        def bsdtar_extract(a=a):
            out = outputs.fresh()
            return ["bsdtar", "-xf", str(a), "-C", str(out)], out

        tools = [("tvk extract", tvk_extract), ("bsdtar -x", bsdtar_extract)]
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

        def convert():
            target = outputs.fresh() / "c.tvk"
            return [tvk, "convert", "-q", str(z), str(target)], None

        def unzip_then_create():
            out = outputs.fresh()
            return sh(f"unzip -q {z} -d {out} && cd {out} && "
                      f"{tvk} create -q {out}/c.tvk source"), None
        tasks.append(("source", "convert zip", [
            ("tvk convert", convert), ("unzip + tvk create", unzip_then_create)]))
    return tasks


def measure(tasks, corpora, work, runs):
    timing = work / "time.txt"
    results = {}
    for corpus_name, task, tools in tasks:
        measures = {tool: Measure() for tool, _ in tools}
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


def desktop_listing(archives):
    """The desktop program's time from opening the 100,000-entry zip to its painted list, when
    list_window_bench is built (release preset with -DTOVASK_BENCH=ON)."""
    bench = compare.REPO / "build" / "release" / "bin" / "list_window_bench"
    z = archives.get(("tiny", "zip"))
    if not bench.exists() or z is None:
        return "not measured (build list_window_bench: see bench/README.md)"
    env = dict(compare.os.environ, QT_QPA_PLATFORM="offscreen")
    result = subprocess.run([str(bench), "100000", "5", str(z)], env=env, capture_output=True,
                            text=True, check=False)
    lines = [line for line in result.stdout.splitlines() if line.startswith("open to painted")]
    return lines[0] if lines else f"failed: {result.stderr.strip()[-200:]}"


def write_report(path, argv, machine, summaries, archives, results, runs, desktop):
    lines = ["# tvk on archives of other formats", "",
             f"Made by `bench/foreign.py {' '.join(argv)}`: medians of {runs} rounds, tools "
             "taking turns; every extraction into a new folder, all removed after the last "
             "round (see the script's header for why).", "", "| machine | |", "|---|---|"]
    lines += [f"| {k} | {compare.cell(v)} |" for k, v in machine]
    lines += ["", "| corpus | files | MiB |", "|---|---|---|"]
    lines += [f"| {n} | {s['files']:,} | {s['bytes'] / MIB:.1f} |" for n, s in summaries.items()]
    lines += ["", "| archive | MiB |", "|---|---|"]
    lines += [f"| {n}.{k} | {p.stat().st_size / MIB:.1f} |" for (n, k), p in archives.items()]
    lines += ["", "## Targets", "", "| target | tvk s | peer s | ratio | met |", "|---|---|---|---|---|"]
    for corpus, task, mine, peers, limit, text in TARGETS:
        a = median_wall(results, (corpus, task), mine)
        walls = [median_wall(results, (corpus, task), p) for p in peers]
        b = None if any(w is None for w in walls) else sum(walls)
        r = compare.ratio(a, b)
        met = "–" if r is None else ("yes" if r <= limit else "no")
        lines.append(f"| {text} | {compare.fmt_seconds(a)} | {compare.fmt_seconds(b)} | "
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
    outputs = Outputs(work / "out")
    machine = compare.machine_description(scratch)
    try:
        results = measure(tasks_for(tvk, archives, work, outputs), corpora, work, args.runs)
    finally:
        shutil.rmtree(outputs.top, ignore_errors=True)
    report = args.output or (scratch / "RESULTS-foreign-quick.md" if args.quick
                             else compare.REPO / "bench" / "RESULTS-foreign.md")
    desktop = desktop_listing(archives)
    write_report(report, sys.argv[1:], machine, summaries, archives, results, args.runs, desktop)
    log(f"wrote {report}")


if __name__ == "__main__":
    main()
