#!/usr/bin/env python3
"""Compile time of test files, Teluv's checks side by side with doctest's and Catch2's.

Generates, per framework, the translation units a test writer compiles (Teluv's include the
test file's header, <Teluv/Client.h>, unless --header names another), and compiles each
with `g++ -c` (or --compiler), interleaved repeat by repeat so that the machine's drift
touches all alike; prints the median CPU and wall time of each. Three files per framework:

  cases   1,000 test cases of one suite, each with one `CHECK(value == k)`
  checks  one test case with 1,000 `CHECK(a == b)`
  eq      one test case with 1,000 `CHECK_EQ(a, b)` (Catch2 has no such form)

With --before REV (may be given more than once), the same Teluv files are also compiled
against the headers of that git revision (taken with `git archive` into the output folder),
so that a change of the headers shows as a ratio.

    python3 bench/compile_time.py                        # -O0, median of 5
    python3 bench/compile_time.py --before 7641f13 --repeat 7 --flags=-O2

With --instructions, each file is also compiled once under valgrind's callgrind, and the
instructions the compiler's processes ran are counted: a figure a loaded machine does not
move (about 50 times slower to take).
"""

import argparse
import concurrent.futures
import os
import resource
import shutil
import statistics
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
INCLUDES = ["include", "host/kestova/include", "host/TeluvFoundation/include"]
COUNT = 1000


HEADER = "Teluv/Client.h"


def teluv_cases():
    lines = [f"#include <{HEADER}>", "", "static int value = 7;", "",
             "TELUV_SUITE(Bench)", "{"]
    for k in range(COUNT):
        lines += [f"    TELUV_CASE(Case{k:04})", "    {",
                  f"        TELUV_CHECK(value == {k % 10});", "    }"]
    lines.append("}")
    return "\n".join(lines) + "\n"


def teluv_checks():
    lines = [f"#include <{HEADER}>", "", "static int a = 7;", "static int b = 7;", "",
             "TELUV_CASE(Checks)", "{"]
    lines += ["    TELUV_CHECK(a == b);"] * COUNT
    lines.append("}")
    return "\n".join(lines) + "\n"


def teluv_eq():
    return teluv_checks().replace("TELUV_CHECK(a == b)", "TELUV_CHECK_EQ(a, b)")


def peer_cases(header, suite_open, case, suite_close):
    lines = [f"#include <{header}>", "", "static int value = 7;", "", suite_open]
    for k in range(COUNT):
        lines += [case.format(name=f"Case{k:04}"), "{", f"    CHECK(value == {k % 10});", "}"]
    lines.append(suite_close)
    return "\n".join(lines) + "\n"


def peer_checks(header, case):
    lines = [f"#include <{header}>", "", "static int a = 7;", "static int b = 7;", "",
             case.format(name="Checks"), "{"]
    lines += ["    CHECK(a == b);"] * COUNT
    lines.append("}")
    return "\n".join(lines) + "\n"


PEERS = {
    "doctest 2.4": ("doctest/doctest.h", 'TEST_SUITE("Bench") {', 'TEST_CASE("{name}")', "}"),
    "Catch2 2.13": ("catch2/catch.hpp", "", 'TEST_CASE("{name}", "[Bench]")', ""),
}
HAS_EQ = {"doctest 2.4"}


def header_present(header):
    return os.path.exists(os.path.join("/usr/include", header))


def archive_includes(revision, destination):
    """The include folders of `revision`, unpacked under `destination`."""
    if os.path.isdir(destination):
        shutil.rmtree(destination)
    os.makedirs(destination)
    archive = subprocess.run(["git", "-C", ROOT, "archive", revision] + INCLUDES,
                             check=True, capture_output=True).stdout
    subprocess.run(["tar", "-x", "-C", destination], input=archive, check=True)
    return [os.path.join(destination, folder) for folder in INCLUDES]


def compile_seconds(compiler, flags, includes, source, output):
    argv = [compiler, "-std=c++20", "-fPIC", "-fvisibility=hidden", "-c", source, "-o", output]
    argv += flags + [f"-I{folder}" for folder in includes]
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.perf_counter()
    result = subprocess.run(argv, capture_output=True, text=True)
    wall = time.perf_counter() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    if result.returncode != 0:
        sys.exit(f"compile failed: {' '.join(argv)}\n{result.stderr[:4000]}")
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    return wall, cpu


def compile_instructions(compiler, flags, includes, source, output, work):
    """Instructions run by the compiler and every process it starts (callgrind's count)."""
    prefix = os.path.join(work, os.path.basename(source) + ".callgrind")
    for name in os.listdir(work):
        if name.startswith(os.path.basename(prefix)):
            os.remove(os.path.join(work, name))
    argv = ["valgrind", "--tool=callgrind", "--trace-children=yes",
            f"--callgrind-out-file={prefix}.%p", compiler, "-std=c++20", "-fPIC",
            "-fvisibility=hidden", "-c", source, "-o", output]
    argv += flags + [f"-I{folder}" for folder in includes]
    result = subprocess.run(argv, capture_output=True, text=True)
    if result.returncode != 0:
        sys.exit(f"compile failed under callgrind: {' '.join(argv)}\n{result.stderr[-4000:]}")
    total = 0
    for name in os.listdir(work):
        if name.startswith(os.path.basename(prefix) + "."):
            with open(os.path.join(work, name)) as counts:
                for line in counts:
                    if line.startswith("summary:"):
                        total += int(line.split()[1])
    return total


def main():
    global HEADER
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--repeat", type=int, default=5)
    parser.add_argument("--compiler", default="g++")
    parser.add_argument("--flags", default="-O0", help="extra compiler flags, space-separated")
    parser.add_argument("--before", action="append", default=[],
                        help="git revision whose headers to compare with (repeatable)")
    parser.add_argument("--out", default=os.path.join(ROOT, "build", "bench-compile"))
    parser.add_argument("--header", default=HEADER,
                        help="the Teluv header the files include (a test file's: Teluv/Client.h)")
    parser.add_argument("--instructions", action="store_true",
                        help="also count the compiler's instructions under callgrind")
    args = parser.parse_args()
    HEADER = args.header
    flags = args.flags.split()
    os.makedirs(args.out, exist_ok=True)

    current = [os.path.join(ROOT, folder) for folder in INCLUDES]
    variants = []  # (label, file kind, source text, include folders)
    variants.append(("Teluv", "cases", teluv_cases(), current))
    variants.append(("Teluv", "checks", teluv_checks(), current))
    variants.append(("Teluv", "eq", teluv_eq(), current))
    for revision in args.before:
        before = archive_includes(revision, os.path.join(args.out, f"before-{revision}"))
        label = f"Teluv at {revision}"
        variants.append((label, "cases", teluv_cases(), before))
        variants.append((label, "checks", teluv_checks(), before))
        variants.append((label, "eq", teluv_eq(), before))
    for name, (header, suite_open, case, suite_close) in PEERS.items():
        if not header_present(header):
            print(f"{name}: {header} missing (bench/setup.sh installs it)", file=sys.stderr)
            continue
        variants.append((name, "cases", peer_cases(header, suite_open, case, suite_close), []))
        variants.append((name, "checks", peer_checks(header, case), []))
        if name in HAS_EQ:
            variants.append((name, "eq", peer_checks(header, case).replace(
                "CHECK(a == b)", "CHECK_EQ(a, b)"), []))

    sources = []
    for index, (label, kind, text, includes) in enumerate(variants):
        path = os.path.join(args.out, f"variant{index}_{kind}.cpp")
        with open(path, "w") as out:
            out.write(text)
        sources.append(path)

    times = [[] for _ in variants]
    for _ in range(args.repeat):
        for index, (label, kind, text, includes) in enumerate(variants):
            times[index].append(compile_seconds(args.compiler, flags, includes, sources[index],
                                                sources[index] + ".o"))

    # CPU time of the compiler (user + system) is what a loaded machine disturbs least; the
    # wall time is shown beside it.
    print(f"{args.compiler} {' '.join(flags)}, median of {args.repeat}; CPU seconds (wall)")
    print(f"| framework | {COUNT} cases, one check each | one case, {COUNT} `CHECK(a == b)` "
          f"| one case, {COUNT} `CHECK_EQ(a, b)` |")
    print("|---|---|---|---|")
    by_label = {}
    for (label, kind, _, _), samples in zip(variants, times):
        by_label.setdefault(label, {})[kind] = (statistics.median(s[1] for s in samples),
                                                statistics.median(s[0] for s in samples))
    for label, figures in by_label.items():
        cells = [f"{figures[kind][0]:.2f} s ({figures[kind][1]:.2f} s)" if kind in figures else "-"
                 for kind in ("cases", "checks", "eq")]
        print(f"| {label} | {' | '.join(cells)} |")

    if args.instructions:
        # Counts do not depend on the machine's load: four compiles at a time.
        with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
            futures = [pool.submit(compile_instructions, args.compiler, flags, includes,
                                   sources[index], sources[index] + ".counted.o", args.out)
                       for index, (_, _, _, includes) in enumerate(variants)]
        counts = {}
        for (label, kind, _, _), future in zip(variants, futures):
            counts.setdefault(label, {})[kind] = future.result()
        print()
        print("Instructions the compiler ran (callgrind), in billions")
        print("| framework | cases | checks | eq |")
        print("|---|---|---|---|")
        for label, figures in counts.items():
            cells = [f"{figures[kind] / 1e9:.2f}" if kind in figures else "-"
                     for kind in ("cases", "checks", "eq")]
            print(f"| {label} | {' | '.join(cells)} |")


if __name__ == "__main__":
    main()
