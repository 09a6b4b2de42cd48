#!/usr/bin/env python3
"""What --junit costs teluv-console, side by side with the same run without it, in one
script run (interleaved repeat by repeat), standard output to /dev/null:

  - one case failing with a message of 100 MB (bench/modules/BigMessage.cpp) between two
    that pass: wall time and peak memory with and without --junit FILE;
  - runs of 10,000 and 100,000 passing cases (bench/modules/GeneratedTree.cpp): the time
    per case of keeping the report current on disk as cases finish.

Usage: python3 bench/junit.py [--build build/bench-release] [--repeat 5]
"""

import argparse
import os
import statistics
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import benchlib  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def measure(argvs, repeat):
    """Median Sample per name of `argvs`, the runs interleaved so that drift hits all."""
    samples = {name: [] for name in argvs}
    for _ in range(repeat):
        for name, argv in argvs.items():
            samples[name].append(benchlib.run_once(argv))
    return {name: (statistics.median(s.wall for s in runs),
                   int(statistics.median(s.peak_kib for s in runs)))
            for name, runs in samples.items()}


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=os.path.join(ROOT, "build", "bench-release"))
    parser.add_argument("--repeat", type=int, default=5)
    parser.add_argument("--sizes", default="10000,100000")
    parser.add_argument("--baseline", help="another teluv-console (an older build) measured "
                        "alongside on the 100 MB message, with the same module")
    args = parser.parse_args()
    console = os.path.join(args.build, "bin", "teluv-console")
    modules = os.path.join(args.build, "bench", "modules")

    with tempfile.TemporaryDirectory() as directory:
        report = os.path.join(directory, "report.xml")
        big = [console, "--module", os.path.join(modules, "libteluv_bench_big_message.so"),
               "-c", "test.run"]
        argvs = {"big": big, "big --junit": big + ["--junit", report]}
        if args.baseline:
            argvs["baseline big --junit"] = [args.baseline] + big[1:] + ["--junit", report]
        sizes = [int(s) for s in args.sizes.split(",")]
        for cases in sizes:
            run = [console, "--module", os.path.join(modules, f"libteluv_bench_pass_{cases}.so"),
                   "-c", "test.run"]
            argvs[f"{cases}"] = run
            argvs[f"{cases} --junit"] = run + ["--junit", report]
        print(f"--junit cost, median of {args.repeat}, {benchlib.cpu_count()} cores",
              file=sys.stderr)
        rows = measure(argvs, args.repeat)

    plain_wall, plain_peak = rows["big"]
    junit_wall, junit_peak = rows["big --junit"]
    print("| run | without --junit | with --junit | ratio |\n|---|---|---|---|")
    print(f"| 100 MB failure message, wall | {plain_wall:.3f} s | {junit_wall:.3f} s | "
          f"{junit_wall / plain_wall:.2f}x |")
    print(f"| 100 MB failure message, peak memory | {plain_peak / 1024:,.0f} MiB | "
          f"{junit_peak / 1024:,.0f} MiB | {junit_peak / plain_peak:.2f}x |")
    if args.baseline:
        wall, peak = rows["baseline big --junit"]
        print(f"| 100 MB failure message, --baseline with --junit | {plain_wall:.3f} s, "
              f"{plain_peak / 1024:,.0f} MiB | {wall:.3f} s, {peak / 1024:,.0f} MiB | "
              f"{wall / plain_wall:.2f}x time, {peak / plain_peak:.2f}x memory |")
    for cases in sizes:
        plain, _ = rows[f"{cases}"]
        junit, _ = rows[f"{cases} --junit"]
        print(f"| {cases:,} passing cases, wall | {plain:.3f} s | {junit:.3f} s | "
              f"{junit / plain:.2f}x ({benchlib.format_ns(benchlib.ns((junit - plain) / cases))}"
              f" per case) |")


if __name__ == "__main__":
    main()
