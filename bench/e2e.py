#!/usr/bin/env python3
"""End-to-end benchmark of teluv-console: test.run and test.list over generated modules of
N trivial cases (bench/modules/GeneratedTree.cpp), standard output to /dev/null.

Prints, per size, the wall time, peak resident memory and start-up to the first case, and
then the figures per case, each taken between two sizes so that what does not grow with N
(process start, loading the libraries) cancels:
  - time per passing case and per failing case in test.run, per listed case in test.list;
  - start-up to the first case per installed case;
  - memory per installed case (peak of "install only" above the smallest module's);
  - peak of the largest run per case;
  - growth: per-case time between the two largest sizes over that between the middle two;
  - the median "Elapsed Time" of an empty case, in clock ticks.

Build first: cmake --preset release -B build/bench-release &&
             cmake --build build/bench-release --target bench
"""

import argparse
import json
import os
import re
import statistics
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import benchlib  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
TICKS = re.compile(rb"Elapsed Time: (\d+) clock ticks\.")


def console_argv(build, module, command):
    argv = [os.path.join(build, "bin", "teluv-console"), "--module", module]
    if command is not None:
        argv += ["-c", command]
    return argv


def module_path(build, kind, cases):
    return os.path.join(build, "bench", "modules", f"libteluv_bench_{kind}_{cases}.so")


def median_ticks(build, cases):
    """The median elapsed time the run prints for an empty case (the first, which stamps
    the time to standard error, is left out)."""
    argv = console_argv(build, module_path(build, "pass", cases), "test.run")
    result = subprocess.run(argv, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL, check=False)
    ticks = [int(t) for t in TICKS.findall(result.stdout)][1:]
    return statistics.median(ticks) if ticks else None


def measure(build, sizes, repeat):
    rows = {}
    for cases in sizes:
        row = {}
        for name, kind, command in (("install", "pass", "quit"), ("run", "pass", "test.run"),
                                    ("fail", "fail", "test.run"), ("list", "pass", "test.list")):
            argv = console_argv(build, module_path(build, kind, cases), command)
            sample = benchlib.run_best(argv, repeat)
            expected = 1 if name == "fail" else 0
            if sample.status != expected:
                sys.exit(f"{' '.join(argv)}: exit status {sample.status}, expected {expected}")
            row[name] = sample
        rows[cases] = row
        print(f"  N={cases:>9,}: run {row['run'].wall:8.3f} s, fail {row['fail'].wall:8.3f} s, "
              f"list {row['list'].wall:8.3f} s, install {row['install'].wall:8.3f} s, "
              f"peak run {row['run'].peak_kib / 1024:8.1f} MiB", file=sys.stderr)
    return rows


def figures(rows, sizes, ticks):
    small, large = sizes[0], sizes[-1]

    def per(field, attr, a=small, b=large):
        return benchlib.per_case(getattr(rows[a][field], attr), getattr(rows[b][field], attr), a, b)

    result = {
        "passing case, test.run (ns)": benchlib.ns(per("run", "wall")),
        "failing case, test.run (ns)": benchlib.ns(per("fail", "wall")),
        "listed case, test.list (ns)": benchlib.ns(per("list", "wall")),
        "start-up to first case per installed case (ns)": benchlib.ns(per("run", "first_case")),
        "install only per case (ns)": benchlib.ns(per("install", "wall")),
        "memory per installed case (bytes)": 1024 * per("install", "peak_kib"),
        f"peak of the {large:,}-case run per case (bytes)":
            1024 * rows[large]["run"].peak_kib / large,
        f"peak of the {large:,}-case run above baseline per case (bytes)":
            1024 * per("run", "peak_kib", small, large),
        "median elapsed ticks of an empty case": ticks,
    }
    if len(sizes) >= 4:
        a, b, c = sizes[-3], sizes[-2], sizes[-1]
        for name, field in (("run", "run"), ("fail", "fail"), ("list", "list")):
            lower = per(field, "wall", a, b)
            upper = per(field, "wall", b, c)
            result[f"growth {name}: per case {b:,}->{c:,} / {a:,}->{b:,}"] = upper / lower
    return result


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=os.path.join(ROOT, "build", "bench-release"),
                        help="the release build directory (default: build/bench-release)")
    parser.add_argument("--sizes", default="1000,10000,100000,1000000",
                        help="case counts, ascending; each needs its built module")
    parser.add_argument("--repeat", type=int, default=3, help="runs per figure (median)")
    parser.add_argument("--json", help="also write the figures to this file")
    args = parser.parse_args()
    sizes = [int(s) for s in args.sizes.split(",")]

    print(f"teluv-console end to end, {benchlib.cpu_count()} cores, median of {args.repeat}",
          file=sys.stderr)
    rows = measure(args.build, sizes, args.repeat)
    ticks = median_ticks(args.build, sizes[1] if len(sizes) > 1 else sizes[0])
    result = figures(rows, sizes, ticks)
    print("| figure | value |\n|---|---|")
    for name, value in result.items():
        shown = "n/a" if value is None else (f"{value:,.2f}" if abs(value) < 10 else f"{value:,.0f}")
        print(f"| {name} | {shown} |")
    if args.json:
        with open(args.json, "w", encoding="utf-8") as out:
            json.dump({"figures": result,
                       "rows": {n: {k: vars(v) for k, v in r.items()} for n, r in rows.items()}},
                      out, indent=2)


if __name__ == "__main__":
    main()
