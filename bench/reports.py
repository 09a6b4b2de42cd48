#!/usr/bin/env python3
"""What each --report format costs teluv-console, side by side with the same run without
one and with --junit, in one script run (interleaved repeat by repeat), standard output to
/dev/null and every report to a regular file in a temporary directory:

  - runs of 10,000 and 100,000 passing cases (bench/modules/GeneratedTree.cpp): wall time
    and peak memory, and the time per case each format adds;
  - one case failing with a message of 100 MB (bench/modules/BigMessage.cpp) between two
    that pass: wall time and peak memory.

Usage: python3 bench/reports.py [--build build/bench-release] [--repeat 5]
"""

import argparse
import os
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import benchlib  # noqa: E402
from junit import measure  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
FORMATS = ["json", "tap", "sonarqube", "teamcity", "github", "html"]


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=os.path.join(ROOT, "build", "bench-release"))
    parser.add_argument("--repeat", type=int, default=5)
    parser.add_argument("--sizes", default="10000,100000")
    args = parser.parse_args()
    console = os.path.join(args.build, "bin", "teluv-console")
    modules = os.path.join(args.build, "bench", "modules")

    with tempfile.TemporaryDirectory() as directory:
        runs = {f"{cases:,} passing cases": os.path.join(modules, f"libteluv_bench_pass_{cases}.so")
                for cases in (int(s) for s in args.sizes.split(","))}
        runs["100 MB failure message"] = os.path.join(modules, "libteluv_bench_big_message.so")
        argvs = {}
        for name, module in runs.items():
            plain = [console, "--module", module, "-c", "test.run"]
            argvs[(name, "none")] = plain
            argvs[(name, "--junit")] = plain + ["--junit", os.path.join(directory, "r.xml")]
            for report in FORMATS:
                argvs[(name, report)] = plain + ["--report",
                                                 f"{report}:{os.path.join(directory, 'r.' + report)}"]
        print(f"--report cost, median of {args.repeat}, {benchlib.cpu_count()} cores",
              file=sys.stderr)
        rows = measure(argvs, args.repeat)

    columns = ["none", "--junit"] + FORMATS
    print("| run | " + " | ".join(columns) + " |\n|---|" + "---|" * len(columns))
    for name in runs:
        wall = [rows[(name, column)][0] for column in columns]
        peak = [rows[(name, column)][1] for column in columns]
        print(f"| {name}, wall | " + " | ".join(f"{w:.3f} s" for w in wall) + " |")
        print(f"| {name}, peak memory | " + " | ".join(f"{p / 1024:,.0f} MiB" for p in peak) + " |")


if __name__ == "__main__":
    main()
