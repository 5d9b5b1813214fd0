#!/usr/bin/env python3
"""The crypto face through OpenSSL and through libgcrypt, side by side; writes a Markdown report.

Runs build/<preset>/bin/crypto_bench_openssl and crypto_bench_gcrypt (bench/crypto_bench.cpp,
built with -DTOVASK_BENCH=ON) in turns, --runs rounds, the first program alternating from round
to round, and reports per benchmark the median over the rounds of each program's real time and
CPU time, the ratio gcrypt / OpenSSL of the medians, and whether libgcrypt is no slower. Run it
on an otherwise idle machine: the load average before and after is in the report.

Usage: crypto_compare.py [--bin DIR] [--runs N] [--output FILE]
"""

import argparse
import json
import os
import platform
import statistics
import subprocess
import sys
from pathlib import Path

REPO = Path(__file__).resolve().parent.parent
PROGRAMS = ("openssl", "gcrypt")


def run(program: Path) -> dict:
    output = subprocess.run([str(program), "--benchmark_format=json"], check=True,
                            capture_output=True, text=True).stdout
    return json.loads(output)


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--bin", type=Path, default=REPO / "build/release/bin")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--output", type=Path, default=REPO / "bench/RESULTS-crypto.md")
    args = parser.parse_args()

    load_before = os.getloadavg()
    times: dict = {name: {} for name in PROGRAMS}  # program -> benchmark -> [(real, cpu, unit)]
    versions = {}
    for round_index in range(args.runs):
        order = PROGRAMS if round_index % 2 == 0 else tuple(reversed(PROGRAMS))
        for name in order:
            print(f"round {round_index + 1}/{args.runs}: {name}", file=sys.stderr)
            report = run(args.bin / f"crypto_bench_{name}")
            versions[name] = report["context"].get("crypto_backend", name)
            for bench in report["benchmarks"]:
                label = bench["name"] + (f" ({bench['label']})" if bench.get("label") else "")
                times[name].setdefault(label, []).append(
                    (bench["real_time"], bench["cpu_time"], bench["time_unit"]))
    load_after = os.getloadavg()

    lines = [
        "# The crypto face: OpenSSL against libgcrypt",
        "",
        "Made by (release preset):",
        "",
        "```sh",
        "cmake --preset release -DTOVASK_BENCH=ON",
        "cmake --build --preset release --target crypto_bench_openssl crypto_bench_gcrypt",
        f"bench/crypto_compare.py --runs {args.runs}",
        "```",
        "",
        f"Machine: {platform.machine()}, {os.cpu_count()} logical processors, "
        f"{platform.system()} {platform.release()}; load average (1 min) "
        f"{load_before[0]:.2f} before, {load_after[0]:.2f} after.",
        f"Libraries: {versions.get('openssl', '?')}; {versions.get('gcrypt', '?')}.",
        "",
        f"Each figure is the median of {args.runs} runs of the program (the two programs "
        "alternating, the first one changing from run to run); Google Benchmark picks the "
        "iterations of each run. Ratio = libgcrypt / OpenSSL of the medians, real time and CPU "
        "time: above 1 means libgcrypt is slower. A row counts as no slower when both ratios "
        "are at most 1.",
        "",
        "| benchmark | OpenSSL real (CPU) | libgcrypt real (CPU) | ratio real (CPU) | "
        "libgcrypt no slower |",
        "|---|---|---|---|---|",
    ]
    every_row_no_slower = True
    for label, openssl_runs in times["openssl"].items():
        gcrypt_runs = times["gcrypt"].get(label)
        if not gcrypt_runs:
            continue
        unit = openssl_runs[0][2]
        o_real = statistics.median(r[0] for r in openssl_runs)
        o_cpu = statistics.median(r[1] for r in openssl_runs)
        g_real = statistics.median(r[0] for r in gcrypt_runs)
        g_cpu = statistics.median(r[1] for r in gcrypt_runs)
        ratio = g_real / o_real
        cpu_ratio = g_cpu / o_cpu
        no_slower = ratio <= 1.0 and cpu_ratio <= 1.0
        every_row_no_slower &= no_slower
        lines.append(f"| `{label}` | {o_real:.3f} ({o_cpu:.3f}) {unit} | "
                     f"{g_real:.3f} ({g_cpu:.3f}) {unit} | {ratio:.2f} ({cpu_ratio:.2f}) | "
                     f"{'yes' if no_slower else 'no'} |")
    lines += [
        "",
        "Rule: libgcrypt may replace OpenSSL on Linux only if it is no slower on every row.",
        "Verdict: " + ("libgcrypt is no slower on every row." if every_row_no_slower else
                       "libgcrypt is slower on at least one row: both implementations stay, "
                       "OpenSSL on Linux (the default of TOVASK_CRYPTO), libgcrypt for Windows."),
        "",
    ]
    args.output.write_text("\n".join(lines))
    print("\n".join(lines))
    return 0


if __name__ == "__main__":
    sys.exit(main())
