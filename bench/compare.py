#!/usr/bin/env python3
"""Side by side: Teluv (teluv-console) against GoogleTest, Catch2, doctest and Boost.Test,
in one run. Every framework gets the same N trivial cases, 1000 to a suite: first all
passing (empty bodies), then all failing one check. Each runs in the cheapest mode of its
own that still prints at least one line per case (checked on the smallest size), with
standard output and standard error to /dev/null:

  Teluv       test.run           "Running: ..." and "Elapsed Time: ..." per case
  GoogleTest  (default)          "[ RUN      ]" and "[       OK ]" per case
  Catch2      --durations yes    "0.000 s: <name>" per case
  doctest     --duration=true    a header and "0.000000 s: <name>" per case
  Boost.Test  --log_level=unit_scope --color_output=no
                                 "Entering test case", a warning that it checked nothing
                                 (passing cases) and "Leaving test case" per case

Listing: Teluv test.list, --gtest_list_tests, Catch2 --list-tests, doctest
--list-test-cases, Boost --list_content.

Figures per case are taken between the smallest and the largest size, so that process
start-up cancels; the ratio is ours divided by theirs (below 1: Teluv is faster). Start-up
is the time from spawning the program to its first case (the first case stamps the time),
per installed case.

The peers' sources are generated here (each case one macro, 100 cases to a translation
unit, the framework's header precompiled) and compiled with g++ -O2 into
<build>/bench/peers, once per generator version; Teluv's modules are the CMake targets of
bench/ (cmake --build <build> --target bench). Macro-made cases are slow to compile (from
about 6 ms a case for doctest to 45 ms for Boost.Test at -O2), so the sizes stop at 10,000
by default: that compiled in under 5 minutes on 15 busy cores. --sizes 1000,10000,100000
took about 27 minutes more, once; a million is out of reach.
Run bench/setup.sh first to install the peers.
"""

import argparse
import concurrent.futures
import hashlib
import os
import shlex
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import benchlib  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SUITE_SIZE = 1000
# Large units compile far more slowly per case (the static initialisation of every
# registration is one function); 100 keeps the compile time about linear.
CASES_PER_UNIT = 100
CXX = os.environ.get("CXX", "g++")
CXXFLAGS = ["-std=c++20", "-O2", "-DNDEBUG", "-w"]
GENERATOR_VERSION = "4"

STAMP_SOURCE = r"""
#include <time.h>
#include <unistd.h>
#include <cstdio>
void BenchStamp()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    char line[64];
    const int length = std::snprintf(line, sizeof line, "first-case %lld\n",
        static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
    if (length > 0) { (void)!::write(2, line, static_cast<std::size_t>(length)); }
}
"""


class Framework:
    """How one peer's sources look, how they build and how they are run."""

    name = ""
    header = ""
    libraries = []

    def case(self, suite, index, failing, first):
        raise NotImplementedError

    def suite_begin(self, suite):
        return ""

    def suite_end(self, suite):
        return ""

    def main_source(self):
        return ""

    def run_args(self):
        return []

    def list_args(self):
        raise NotImplementedError

    def body(self, failing, first, fail_statement):
        statements = []
        if first:
            statements.append("BenchStamp();")
        if failing:
            statements.append(fail_statement)
        return " ".join(statements)


class GoogleTest(Framework):
    name = "GoogleTest"
    header = "#include <gtest/gtest.h>\n"
    libraries = ["-lgtest_main", "-lgtest", "-pthread"]

    def case(self, suite, index, failing, first):
        body = self.body(failing, first, 'FAIL() << "value == expected";')
        return f"TEST(Suite{suite:04d}, Case{index:07d}) {{ {body} }}\n"

    def list_args(self):
        return ["--gtest_list_tests"]


class Catch2(Framework):
    name = "Catch2"
    header = "#include <catch2/catch.hpp>\n"

    def case(self, suite, index, failing, first):
        body = self.body(failing, first, 'FAIL("value == expected");')
        return f'TEST_CASE("Suite{suite:04d}.Case{index:07d}") {{ {body} }}\n'

    def main_source(self):
        return "#define CATCH_CONFIG_MAIN\n#include <catch2/catch.hpp>\n"

    def run_args(self):
        return ["--durations", "yes"]

    def list_args(self):
        return ["--list-tests"]


class Doctest(Framework):
    name = "doctest"
    header = "#include <doctest/doctest.h>\n"

    def case(self, suite, index, failing, first):
        body = self.body(failing, first, 'FAIL("value == expected");')
        return f'TEST_CASE("Suite{suite:04d}.Case{index:07d}") {{ {body} }}\n'

    def main_source(self):
        return "#define DOCTEST_CONFIG_IMPLEMENT_WITH_MAIN\n#include <doctest/doctest.h>\n"

    def run_args(self):
        return ["--duration=true"]

    def list_args(self):
        return ["--list-test-cases"]


class BoostTest(Framework):
    name = "Boost.Test"
    header = "#define BOOST_TEST_DYN_LINK\n#include <boost/test/unit_test.hpp>\n"
    libraries = ["-lboost_unit_test_framework"]

    def case(self, suite, index, failing, first):
        body = self.body(failing, first, 'BOOST_FAIL("value == expected");')
        return f"BOOST_AUTO_TEST_CASE(Case{index:07d}) {{ {body} }}\n"

    def suite_begin(self, suite):
        return f"BOOST_AUTO_TEST_SUITE(Suite{suite:04d})\n"

    def suite_end(self, suite):
        return "BOOST_AUTO_TEST_SUITE_END()\n"

    def main_source(self):
        return ("#define BOOST_TEST_DYN_LINK\n#define BOOST_TEST_MODULE Bench\n"
                "#include <boost/test/unit_test.hpp>\n")

    def run_args(self):
        # Its colour codes are on even when the output is not a terminal.
        return ["--log_level=unit_scope", "--color_output=no"]

    def list_args(self):
        return ["--list_content"]


PEERS = [GoogleTest(), Catch2(), Doctest(), BoostTest()]


def generate(framework, cases, failing, directory):
    """Writes the case sources of one program, CASES_PER_UNIT cases to a unit, named so that
    every framework runs them in case order (doctest sorts by file name); returns them."""
    os.makedirs(directory, exist_ok=True)
    sources = []
    for first in range(0, cases, CASES_PER_UNIT):
        suite = first // SUITE_SIZE
        text = ['#include "head.h"\n', "void BenchStamp();\n", framework.suite_begin(suite)]
        for index in range(first, min(cases, first + CASES_PER_UNIT)):
            text.append(framework.case(suite, index, failing, index == 0))
        text.append(framework.suite_end(suite))
        path = os.path.join(directory, f"s{suite:04d}_{(first % SUITE_SIZE) // CASES_PER_UNIT:02d}.cpp")
        with open(path, "w", encoding="utf-8") as out:
            out.write("".join(text))
        sources.append(path)
    return sources


def run_checked(argv):
    result = subprocess.run(argv, capture_output=True, text=True, check=False)
    if result.returncode != 0:
        sys.exit(f"{shlex.join(argv)} failed:\n{result.stderr}")


def compile_object(source, include):
    target = source[:-4] + ".o"
    run_checked([CXX] + CXXFLAGS + ["-I", include, "-c", source, "-o", target])
    return target


def prepare_framework(framework, directory):
    """The framework's precompiled header (its header is most of a unit's compile time) and
    its main unit, the same for every program; returns the main object."""
    os.makedirs(directory, exist_ok=True)
    header = os.path.join(directory, "head.h")
    with open(header, "w", encoding="utf-8") as out:
        out.write(framework.header)
    run_checked([CXX] + CXXFLAGS + ["-x", "c++-header", header, "-o", header + ".gch"])
    main = os.path.join(directory, "main.cpp")
    with open(main, "w", encoding="utf-8") as out:
        out.write(framework.main_source() + STAMP_SOURCE)
    return compile_object(main, directory)


def build_peers(build, sizes, jobs):
    """Generates and compiles every peer program that is missing or out of date; returns
    {(framework name, kind, cases): executable}."""
    programs = {}
    pending = []
    root = os.path.join(build, "bench", "peers")
    for framework in PEERS:
        for kind in ("pass", "fail"):
            for cases in sizes:
                directory = os.path.join(root, f"{framework.name.replace('.', '')}_{kind}_{cases}")
                executable = os.path.join(directory, "bench")
                programs[(framework.name, kind, cases)] = executable
                key = hashlib.sha256(f"{GENERATOR_VERSION} {CXX} {CXXFLAGS} {framework.name} "
                                     f"{kind} {cases}".encode()).hexdigest()
                stamp = os.path.join(directory, "generator.stamp")
                if os.path.exists(executable) and os.path.exists(stamp):
                    with open(stamp, encoding="utf-8") as existing:
                        if existing.read() == key:
                            continue
                pending.append((framework, kind, cases, directory, executable, stamp, key))
    if not pending:
        return programs
    frameworks = {p[0].name: p[0] for p in pending}
    units = sum((p[2] + CASES_PER_UNIT - 1) // CASES_PER_UNIT for p in pending)
    print(f"compiling {len(pending)} peer programs ({units} units, {jobs} jobs)...",
          file=sys.stderr)
    started = time.monotonic()
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        mains = {name: pool.submit(prepare_framework, f, os.path.join(root, "common",
                                                                      name.replace(".", "")))
                 for name, f in frameworks.items()}
        mains = {name: future.result() for name, future in mains.items()}
        objects = {}
        for framework, kind, cases, directory, executable, _, _ in pending:
            include = os.path.dirname(mains[framework.name])
            sources = generate(framework, cases, kind == "fail", directory)
            objects[executable] = [pool.submit(compile_object, s, include) for s in sources]
        for framework, kind, cases, directory, executable, stamp, key in pending:
            built = [f.result() for f in objects[executable]]
            run_checked([CXX, "-o", executable, mains[framework.name]] + built +
                        framework.libraries)
            for obj in built:
                os.remove(obj)
            with open(stamp, "w", encoding="utf-8") as out:
                out.write(key)
    print(f"compiled in {time.monotonic() - started:.0f} s", file=sys.stderr)
    return programs


def teluv_argv(build, kind, cases, command):
    module = os.path.join(build, "bench", "modules", f"libteluv_bench_{kind}_{cases}.so")
    return [os.path.join(build, "bin", "teluv-console"), "--module", module, "-c", command]


def programs_for(build, peers, kind, cases, listing):
    """(name, argv, expected exit status) of every framework for one size and mode."""
    result = [("Teluv", teluv_argv(build, kind, cases, "test.list" if listing else "test.run"),
               1 if kind == "fail" and not listing else 0)]
    for framework in PEERS:
        executable = peers[(framework.name, kind, cases)]
        args = framework.list_args() if listing else framework.run_args()
        expected = 1 if kind == "fail" and not listing else 0
        if listing and framework.name == "Catch2":
            expected = None  # Catch2 2.x exits with the number of cases it listed
        result.append((framework.name, [executable] + args, expected))
    return result


def check_lines(build, peers, cases):
    """Every run mode prints at least one line per case; listing lists every case."""
    for kind in ("pass", "fail"):
        for listing in (False, True):
            for name, argv, _ in programs_for(build, peers, kind, cases, listing):
                result = subprocess.run(argv, stdin=subprocess.DEVNULL, capture_output=True,
                                        check=False)
                lines = (result.stdout + result.stderr).count(b"\n")
                if lines < cases:
                    sys.exit(f"{name} ({shlex.join(argv)}) printed {lines} lines for {cases} "
                             "cases; it must print at least one per case")


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=os.path.join(ROOT, "build", "bench-release"))
    parser.add_argument("--sizes", default="1000,10000",
                        help="case counts, ascending; Teluv needs its modules built for each")
    parser.add_argument("--repeat", type=int, default=3, help="runs per figure (median)")
    parser.add_argument("--jobs", type=int, default=benchlib.cpu_count(),
                        help="parallel compilations of the peers")
    args = parser.parse_args()
    sizes = [int(s) for s in args.sizes.split(",")]
    small, large = sizes[0], sizes[-1]

    peers = build_peers(args.build, sizes, args.jobs)
    check_lines(args.build, peers, small)

    # Interleaved: every framework's run of a size follows the others', repeat by repeat,
    # so that a drift of the machine touches all alike.
    samples = {}
    for _ in range(args.repeat):
        for cases in sizes:
            for kind, listing in (("pass", False), ("fail", False), ("pass", True)):
                for name, argv, expected in programs_for(args.build, peers, kind, cases, listing):
                    sample = benchlib.run_once(argv)
                    # A failing run of a peer exits non-zero: 1, 255 (Catch2 caps the count of
                    # failures), 201 (Boost.Test); Teluv's console exits 1.
                    if expected is not None and (sample.status != 0) != (expected != 0):
                        sys.exit(f"{shlex.join(argv)}: exit status {sample.status}, "
                                 f"expected {expected}")
                    mode = "list" if listing else kind
                    samples.setdefault((name, mode, cases), []).append(sample)

    def median(name, mode, cases, attr):
        values = [getattr(s, attr) for s in samples[(name, mode, cases)]]
        values = [v for v in values if v is not None]
        return sorted(values)[len(values) // 2] if values else None

    def per_case(name, mode, attr):
        a, b = median(name, mode, small, attr), median(name, mode, large, attr)
        return None if a is None or b is None else benchlib.per_case(a, b, small, large) * 1e9

    names = ["Teluv"] + [f.name for f in PEERS]
    table = {}
    for name in names:
        table[name] = {
            "passing": per_case(name, "pass", "wall"),
            "failing": per_case(name, "fail", "wall"),
            "listing": per_case(name, "list", "wall"),
            "start-up": per_case(name, "pass", "first_case"),
            "memory": per_case(name, "pass", "peak_kib") * 1024 / 1e9,
        }

    print(f"Per case, N = {small:,} -> {large:,}, median of {args.repeat}, "
          f"{benchlib.cpu_count()} cores; ratio = Teluv / peer\n")
    print("| framework | passing case | failing case | listed case | start-up per installed "
          "case | peak memory per case (run) |")
    print("|---|---|---|---|---|---|")
    ours = table["Teluv"]
    for name in names:
        row = table[name]
        cells = []
        for column in ("passing", "failing", "listing", "start-up"):
            text = benchlib.format_ns(row[column])
            if name != "Teluv" and row[column] and ours[column] is not None:
                text += f" (×{ours[column] / row[column]:.2f})"
            cells.append(text)
        cells.append(f"{row['memory']:,.0f} B")
        print(f"| {name} | " + " | ".join(cells) + " |")
    fastest = {c: min(table[n][c] for n in names[1:] if table[n][c] is not None)
               for c in ("listing", "start-up")}
    print(f"\nTeluv / fastest peer: listing ×{ours['listing'] / fastest['listing']:.2f}, "
          f"start-up ×{ours['start-up'] / fastest['start-up']:.2f}")


if __name__ == "__main__":
    main()
