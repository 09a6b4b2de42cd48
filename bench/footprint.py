#!/usr/bin/env python3
"""Start-up, memory, output modes, the client header and the failing path: Teluv side by
side with GoogleTest, Catch2 and doctest, in one run.

  one case     one case of 1,000 run by name: teluv-console -c "test.run <case>",
               --gtest_filter=<case>, Catch2 "<case>", doctest -tc=<case>; wall beside CPU
  memory       peak RSS growth per case of a full run, 1,000 -> 10,000 cases (and Teluv's
               own 10,000 -> 100,000), without a report and with --junit, each with the run
               history (the default; kept in the scratch directory) and with --no-history
  passing      a passing case, per case between 1,000 and 10,000: Teluv's default mode and
               --brief (when the console has it), on cases registered at run time and by
               macro, beside GoogleTest's default and --gtest_brief=1, Catch2's and
               doctest's defaults
  failing      a case failing one equality check: TELUV_CHECK_EQ against ASSERT_EQ
  header       g++ -O0 -c of a file that includes the framework's header alone
  ten files    10 files of 100 cases, one check each, compiled at once (-j10), -O0; doctest
               also with the 11th file a doctest project has, the one that defines its
               implementation (the ratio is to the 10 files alone)

With --before REV (repeatable) the Teluv headers of that git revision are compiled beside
the current ones in the compile section.

Every figure is the median over rounds, with the range [lowest, highest]; a round runs
every program of a section once, the frameworks one after the other, so that a drift of
the machine touches all alike. A per-case figure is taken within a round, between the
two sizes, so that start-up cancels. CPU is user + system time of the program (of the
compilers for the compile figures); on a machine that others load, CPU is the steadier
figure, and the load average is printed before and after.

The peers' programs are those of compare.py (generated, -O2, precompiled header, built
once into <build>/bench/peers); the macro-registered Teluv modules and the ASSERT_EQ
program are generated here the same way into <build>/bench/footprint. Teluv's
runtime-registered modules are the bench/ targets (cmake --build <build> --target bench).

    bench/setup.sh
    cmake --preset release && cmake --build build/release --target bench
    nice python3 bench/footprint.py --build build/release --rounds 7
"""

import argparse
import concurrent.futures
import hashlib
import os
import shlex
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import benchlib  # noqa: E402
import compare  # noqa: E402

ROOT = compare.ROOT
INCLUDES = [os.path.join(ROOT, d) for d in ("include", "host/kestova/include",
                                             "host/TeluvFoundation/include")]
SIZES = (1000, 10000)
ONE = "Suite0000.Case0000500"
GENERATOR_VERSION = "1"


# --- programs generated here --------------------------------------------------------------

def teluv_macro_case(kind):
    body = {"pass": "", "faileq": "TELUV_CHECK_EQ(value, 8);"}[kind]
    return lambda suite, index: f"    TELUV_CASE(Case{index:07d}) {{ {body} }}\n"


def gtest_faileq_case(suite, index):
    return f"TEST(Suite{suite:04d}, Case{index:07d}) {{ ASSERT_EQ(value, 8); }}\n"


def generate_units(directory, cases, case, teluv):
    """CASES_PER_UNIT cases to a unit, suites of 1,000 as compare.py makes them."""
    os.makedirs(directory, exist_ok=True)
    sources = []
    for first in range(0, cases, compare.CASES_PER_UNIT):
        suite = first // compare.SUITE_SIZE
        text = ['#include "head.h"\n', "static int value = 7;\n"]
        if teluv:
            text.append(f"TELUV_SUITE(Suite{suite:04d})\n{{\n")
        text += [case(suite, i) for i in range(first, min(cases, first + compare.CASES_PER_UNIT))]
        if teluv:
            text.append("}\n")
        path = os.path.join(directory, f"s{suite:04d}_{(first % 1000) // 100:02d}.cpp")
        with open(path, "w", encoding="utf-8") as out:
            out.write("".join(text))
        sources.append(path)
    return sources


def build_own(build, jobs):
    """Teluv macro modules (pass, faileq) and GoogleTest's ASSERT_EQ program at both sizes;
    returns {(name, kind, cases): path}."""
    root = os.path.join(build, "bench", "footprint")
    library = os.path.join(build, "lib")
    flags = compare.CXXFLAGS + ["-fPIC", "-fvisibility=hidden"]
    includes = sum((["-I", d] for d in INCLUDES), [])
    wanted = []
    for cases in SIZES:
        for kind in ("pass", "faileq"):
            wanted.append(("TeluvMacro", kind, cases, "#include <Teluv/Client.h>\n",
                           teluv_macro_case(kind), True))
        wanted.append(("GoogleTest", "faileq", cases, "#include <gtest/gtest.h>\n",
                       gtest_faileq_case, False))
    programs = {}
    pending = []
    for name, kind, cases, header, case, teluv in wanted:
        directory = os.path.join(root, f"{name}_{kind}_{cases}")
        target = os.path.join(directory, "module.so" if teluv else "bench")
        programs[(name, kind, cases)] = target
        key = hashlib.sha256(f"{GENERATOR_VERSION} {compare.CXX} {flags} {name} {kind} {cases}"
                             .encode()).hexdigest()
        stamp = os.path.join(directory, "generator.stamp")
        if os.path.exists(target) and os.path.exists(stamp) and open(stamp).read() == key:
            continue
        pending.append((name, kind, cases, header, case, teluv, directory, target, stamp, key))
    if not pending:
        return programs
    print(f"compiling {len(pending)} programs of footprint.py...", file=sys.stderr)
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        for name, kind, cases, header, case, teluv, directory, target, stamp, key in pending:
            os.makedirs(directory, exist_ok=True)
            head = os.path.join(directory, "head.h")
            with open(head, "w", encoding="utf-8") as out:
                out.write(header)
            compare.run_checked([compare.CXX] + flags + includes +
                                ["-x", "c++-header", head, "-o", head + ".gch"])
            sources = generate_units(directory, cases, case, teluv)

            def unit(source, directory=directory):
                obj = source[:-4] + ".o"
                compare.run_checked([compare.CXX] + flags + includes +
                                    ["-I", directory, "-c", source, "-o", obj])
                return obj
            objects = list(pool.map(unit, sources))
            if teluv:
                link = [compare.CXX, "-shared", "-o", target] + objects + [
                    f"-L{library}", "-lTeluvUnitTesting", f"-Wl,-rpath,{library}"]
            else:
                link = [compare.CXX, "-o", target] + objects + ["-lgtest_main", "-lgtest",
                                                                "-pthread"]
            compare.run_checked(link)
            for obj in objects:
                os.remove(obj)
            with open(stamp, "w", encoding="utf-8") as out:
                out.write(key)
    return programs


# --- running and summing up -----------------------------------------------------------------

def console(build):
    return os.path.join(build, "bin", "teluv-console")


def runtime_module(build, kind, cases):
    return os.path.join(build, "bench", "modules", f"libteluv_bench_{kind}_{cases}.so")


def has_option(build, option):
    done = subprocess.run([console(build), option, "-c", "help"], capture_output=True)
    return done.returncode == 0


def cpu(sample):
    return sample.user + sample.system


def run_timed(argv):
    """Wall and CPU time of one run with microsecond resolution (os.wait4's resource use;
    GNU time, which benchlib starts for the peak memory, reports CPU in 10 ms steps);
    standard output and error to /dev/null."""
    with open(os.devnull, "wb") as null:
        start = time.monotonic()
        process = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=null, stderr=null)
        _, status, usage = os.wait4(process.pid, 0)
        wall = time.monotonic() - start
        process.returncode = os.waitstatus_to_exitcode(status)
    return benchlib.Sample(wall=wall, user=usage.ru_utime, system=usage.ru_stime, peak_kib=0,
                           first_case=None, status=process.returncode)


class Rounds:
    """Runs labelled programs round by round and keeps every sample; `memory` runs them
    under GNU time for their peak."""

    def __init__(self, rounds, memory=False):
        self.rounds = rounds
        self.memory = memory
        self.samples = {}

    def run(self, probes):
        """probes: [(label, argv, expected status or None)]"""
        for _ in range(self.rounds):
            for label, argv, expected in probes:
                sample = benchlib.run_once(argv) if self.memory else run_timed(argv)
                if expected is not None and (sample.status != 0) != (expected != 0):
                    sys.exit(f"{shlex.join(argv)}: exit status {sample.status}, "
                             f"expected {expected}")
                self.samples.setdefault(label, []).append(sample)

    def values(self, label, measure):
        return [measure(s) for s in self.samples[label]]

    def per_case(self, small, large, small_n, large_n, measure):
        """Per round: (large - small) / (large_n - small_n)."""
        return [(measure(b) - measure(a)) / (large_n - small_n)
                for a, b in zip(self.samples[small], self.samples[large])]


def spread(values, scale=1.0, unit="", digits=1):
    values = sorted(v * scale for v in values)
    fmt = f"{{:,.{digits}f}}"
    return (f"{fmt.format(statistics.median(values))}{unit} "
            f"[{fmt.format(values[0])}–{fmt.format(values[-1])}]")


def ratio(ours, theirs):
    return f"×{statistics.median(ours) / statistics.median(theirs):.2f}"


def load():
    return "load average " + " ".join(f"{v:.1f}" for v in os.getloadavg())


# --- sections ------------------------------------------------------------------------------

def one_case(build, peers, own, rounds):
    probes = [
        ("Teluv, run-time cases", [console(build), "--module", runtime_module(build, "pass", 1000),
                                   "-c", f"test.run Bench.{ONE}"], 0),
        ("Teluv, macro cases", [console(build), "--module", own[("TeluvMacro", "pass", 1000)],
                                "-c", f"test.run {ONE}"], 0),
        ("Teluv, macro cases, --no-history", [console(build), "--no-history", "--module",
                                              own[("TeluvMacro", "pass", 1000)],
                                              "-c", f"test.run {ONE}"], 0),
        ("GoogleTest", [peers[("GoogleTest", "pass", 1000)], f"--gtest_filter={ONE}"], 0),
        ("Catch2", [peers[("Catch2", "pass", 1000)], ONE], 0),
        ("doctest", [peers[("doctest", "pass", 1000)], f"-tc={ONE}"], 0),
    ]
    r = Rounds(rounds)
    r.run(probes)
    print("\n### One case of 1,000, run by name (wall; CPU = user + system)\n")
    print("| program | wall ms | CPU ms | wall / CPU | wall vs GoogleTest |")
    print("|---|---|---|---|---|")
    gtest = r.values("GoogleTest", lambda s: s.wall)
    for label, _, _ in probes:
        wall = r.values(label, lambda s: s.wall)
        used = r.values(label, cpu)
        print(f"| {label} | {spread(wall, 1e3, digits=2)} | {spread(used, 1e3, digits=2)} | "
              f"{statistics.median(wall) / max(statistics.median(used), 1e-6):.2f} | "
              f"{ratio(wall, gtest)} |")


def memory(build, peers, rounds, junit_dir):
    junit = os.path.join(junit_dir, "report.xml")
    probes = []
    for cases in SIZES + (100000,):
        module = runtime_module(build, "pass", cases)
        probes.append((f"Teluv {cases}", [console(build), "--module", module, "-c", "test.run"], 0))
        probes.append((f"Teluv --junit {cases}", [console(build), "--junit", junit, "--module",
                                                 module, "-c", "test.run"], 0))
        probes.append((f"Teluv --no-history {cases}", [console(build), "--no-history", "--module",
                                                      module, "-c", "test.run"], 0))
        probes.append((f"Teluv --no-history --junit {cases}",
                       [console(build), "--no-history", "--junit", junit, "--module", module,
                        "-c", "test.run"], 0))
    for name in ("GoogleTest", "Catch2", "doctest"):
        for cases in SIZES:
            probes.append((f"{name} {cases}", [peers[(name, "pass", cases)]], 0))
    r = Rounds(rounds, memory=True)
    r.run(probes)
    kib = lambda s: s.peak_kib * 1024.0  # noqa: E731
    print("\n### Peak RSS growth per case, full run of passing cases (bytes)\n")
    print("| program | 1,000 -> 10,000 | 10,000 -> 100,000 |")
    print("|---|---|---|")
    for label in ("Teluv", "Teluv --junit", "Teluv --no-history", "Teluv --no-history --junit"):
        low = r.per_case(f"{label} 1000", f"{label} 10000", 1000, 10000, kib)
        high = r.per_case(f"{label} 10000", f"{label} 100000", 10000, 100000, kib)
        print(f"| {label} | {spread(low, digits=0)} | {spread(high, digits=0)} |")
    for name in ("GoogleTest", "Catch2", "doctest"):
        low = r.per_case(f"{name} 1000", f"{name} 10000", 1000, 10000, kib)
        print(f"| {name} | {spread(low, digits=0)} | - |")


def passing(build, peers, own, rounds, brief):
    probes = []
    teluv = []
    for mode, options in (("default", []), ("--brief", ["--brief"])):
        if mode == "--brief" and not brief:
            continue
        for registered in ("run-time", "macro"):
            label = f"Teluv {mode}, {registered} cases"
            teluv.append(label)
            for cases in SIZES:
                module = (runtime_module(build, "pass", cases) if registered == "run-time"
                          else own[("TeluvMacro", "pass", cases)])
                probes.append((f"{label} {cases}", [console(build)] + options +
                               ["--module", module, "-c", "test.run"], 0))
    peer_modes = [("GoogleTest default", "GoogleTest", []),
                  ("GoogleTest --gtest_brief=1", "GoogleTest", ["--gtest_brief=1"]),
                  ("Catch2 default", "Catch2", []), ("doctest default", "doctest", [])]
    for label, name, options in peer_modes:
        for cases in SIZES:
            probes.append((f"{label} {cases}", [peers[(name, "pass", cases)]] + options, 0))
    r = Rounds(rounds)
    r.run(probes)
    small, large = SIZES
    figures = {}
    for label in teluv + [p[0] for p in peer_modes]:
        figures[label] = (r.per_case(f"{label} {small}", f"{label} {large}", small, large,
                                     lambda s: s.wall),
                          r.per_case(f"{label} {small}", f"{label} {large}", small, large, cpu))
    print(f"\n### A passing case, per case, {small:,} -> {large:,} (ns)\n")
    print("| program | wall | CPU | wall vs GoogleTest default | vs --gtest_brief=1 |")
    print("|---|---|---|---|---|")
    for label, (wall, used) in figures.items():
        print(f"| {label} | {spread(wall, 1e9, digits=0)} | {spread(used, 1e9, digits=0)} | "
              f"{ratio(wall, figures['GoogleTest default'][0])} | "
              f"{ratio(wall, figures['GoogleTest --gtest_brief=1'][0])} |")


def failing(build, own, rounds):
    probes = []
    for cases in SIZES:
        probes.append((f"Teluv TELUV_CHECK_EQ {cases}", [console(build), "--module",
                       own[("TeluvMacro", "faileq", cases)], "-c", "test.run"], 1))
        probes.append((f"Teluv ThrowTestFailure, run-time cases {cases}",
                       [console(build), "--module", runtime_module(build, "fail", cases),
                        "-c", "test.run"], 1))
        probes.append((f"GoogleTest ASSERT_EQ {cases}", [own[("GoogleTest", "faileq", cases)]], 1))
    r = Rounds(rounds)
    r.run(probes)
    small, large = SIZES
    print(f"\n### A failing case, per case, {small:,} -> {large:,} (ns)\n")
    print("| program | wall | CPU | wall vs GoogleTest |")
    print("|---|---|---|---|")
    labels = ["Teluv TELUV_CHECK_EQ", "Teluv ThrowTestFailure, run-time cases",
              "GoogleTest ASSERT_EQ"]
    walls = {label: r.per_case(f"{label} {small}", f"{label} {large}", small, large,
                               lambda s: s.wall) for label in labels}
    for label in labels:
        used = r.per_case(f"{label} {small}", f"{label} {large}", small, large, cpu)
        print(f"| {label} | {spread(walls[label], 1e9, digits=0)} | "
              f"{spread(used, 1e9, digits=0)} | "
              f"{ratio(walls[label], walls['GoogleTest ASSERT_EQ'])} |")


COMPILE_PEERS = {
    # header, case opening, check
    "Teluv <Teluv/Client.h>": ("Teluv/Client.h", "TELUV_CASE(Case{k:04})", "TELUV_CHECK(value == {v});"),
    "Teluv <Teluv/UnitTesting.h>": ("Teluv/UnitTesting.h", "TELUV_CASE(Case{k:04})",
                                    "TELUV_CHECK(value == {v});"),
    "doctest": ("doctest/doctest.h", 'TEST_CASE("Case{k:04}")', "CHECK(value == {v});"),
    "Catch2": ("catch2/catch.hpp", 'TEST_CASE("Case{k:04}")', "CHECK(value == {v});"),
    "GoogleTest": ("gtest/gtest.h", "TEST(Bench, Case{k:04})", "EXPECT_EQ(value, {v});"),
}


def compile_argv(source, includes=None):
    return ([compare.CXX, "-std=c++20", "-O0", "-fPIC", "-fvisibility=hidden", "-w", "-c",
             source, "-o", source + ".o"] + [f"-I{d}" for d in (includes or INCLUDES)])


def archive_includes(revision, destination):
    """The include folders of `revision`, unpacked under `destination`."""
    os.makedirs(destination, exist_ok=True)
    folders = ["include", "host/kestova/include", "host/TeluvFoundation/include"]
    archive = subprocess.run(["git", "-C", ROOT, "archive", revision] + folders,
                             check=True, capture_output=True).stdout
    subprocess.run(["tar", "-x", "-C", destination], input=archive, check=True)
    return [os.path.join(destination, folder) for folder in folders]


def compile_many(argvs):
    """Wall and CPU seconds of compiling all of argvs at once."""
    before = os.times()
    start = time.monotonic()
    processes = [subprocess.Popen(a, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
                 for a in argvs]
    for process, argv in zip(processes, argvs):
        _, err = process.communicate()
        if process.returncode != 0:
            sys.exit(f"{shlex.join(argv)} failed:\n{err.decode()[:2000]}")
    wall = time.monotonic() - start
    after = os.times()
    used = (after.children_user - before.children_user) + (after.children_system -
                                                           before.children_system)
    return wall, used


# doctest as a project builds it: one file besides the tests defines its implementation.
DOCTEST_WITH_MAIN = "doctest, and its implementation file"


def compiling(rounds, directory, before):
    header_only, ten = {}, {}
    peers = dict(COMPILE_PEERS)
    peers[DOCTEST_WITH_MAIN] = COMPILE_PEERS["doctest"]
    includes = {}
    for revision in before:
        folders = archive_includes(revision, os.path.join(directory, f"before-{revision}"))
        for label in [l for l in COMPILE_PEERS if l.startswith("Teluv")]:
            peers[f"{label} at {revision}"] = COMPILE_PEERS[label]
            includes[f"{label} at {revision}"] = folders
    for label, (header, case, check) in peers.items():
        slug = "".join(c for c in label if c.isalnum())
        alone = os.path.join(directory, f"{slug}_alone.cpp")
        with open(alone, "w", encoding="utf-8") as out:
            out.write(f"#include <{header}>\n")
        header_only[label] = [compile_argv(alone, includes.get(label))]
        files = []
        for f in range(10):
            lines = [f"#include <{header}>", "static int value = 7;"]
            if label.startswith("Teluv"):
                lines.append(f"TELUV_SUITE(File{f:02d})\n{{")
            for k in range(100):
                name = case.format(k=k + f * 100)
                lines.append(f"{name} {{ {check.format(v=k % 10)} }}")
            if label.startswith("Teluv"):
                lines.append("}")
            path = os.path.join(directory, f"{slug}_{f}.cpp")
            with open(path, "w", encoding="utf-8") as out:
                out.write("\n".join(lines) + "\n")
            files.append(compile_argv(path, includes.get(label)))
        if label == DOCTEST_WITH_MAIN:
            path = os.path.join(directory, f"{slug}_main.cpp")
            with open(path, "w", encoding="utf-8") as out:
                out.write("#define DOCTEST_CONFIG_IMPLEMENT_WITH_MAIN\n#include <doctest/doctest.h>\n")
            files.append(compile_argv(path))
        ten[label] = files
    samples = {}
    for _ in range(rounds):
        for label in peers:
            samples.setdefault(("alone", label), []).append(compile_many(header_only[label]))
            samples.setdefault(("ten", label), []).append(compile_many(ten[label]))
    print("\n### Compiling, g++ -O0 (seconds: wall, CPU of the compilers)\n")
    print("| header | header alone: wall | CPU | 10 files of 100 cases, -j10: wall | CPU |"
          " -j10 wall vs doctest |")
    print("|---|---|---|---|---|---|")
    doctest_ten = [s[0] for s in samples[("ten", "doctest")]]
    for label in peers:
        alone = samples[("alone", label)]
        many = samples[("ten", label)]
        print(f"| {label} | {spread([s[0] for s in alone], digits=3)} | "
              f"{spread([s[1] for s in alone], digits=3)} | "
              f"{spread([s[0] for s in many], digits=2)} | "
              f"{spread([s[1] for s in many], digits=2)} | "
              f"{ratio([s[0] for s in many], doctest_ten)} |")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.path.join(ROOT, "build", "release"))
    parser.add_argument("--rounds", type=int, default=7)
    parser.add_argument("--jobs", type=int, default=6, help="parallel compilations")
    parser.add_argument("--sections", default="one,memory,passing,failing,compile")
    parser.add_argument("--before", action="append", default=[],
                        help="git revision whose headers to compile beside (repeatable)")
    args = parser.parse_args()
    sections = args.sections.split(",")

    compare.PEERS = [p for p in compare.PEERS if p.name in ("GoogleTest", "Catch2", "doctest")]
    peers = compare.build_peers(args.build, list(SIZES), args.jobs)
    own = build_own(args.build, args.jobs)
    brief = has_option(args.build, "--brief")

    print(f"{benchlib.cpu_count()} cores; {load()}; {args.rounds} rounds; median [range]")
    with tempfile.TemporaryDirectory(prefix="teluv-footprint-") as scratch:
        # The console records every run in its history, by default under the user's state
        # directory: here it goes to the scratch directory, and is measured as a user has it.
        os.environ["XDG_STATE_HOME"] = os.path.join(scratch, "state")
        if "one" in sections:
            one_case(args.build, peers, own, args.rounds)
        if "memory" in sections:
            memory(args.build, peers, args.rounds, scratch)
        if "passing" in sections:
            passing(args.build, peers, own, args.rounds, brief)
            if not brief:
                print("\n(this console has no --brief)")
        if "failing" in sections:
            failing(args.build, own, args.rounds)
        if "compile" in sections:
            compiling(args.rounds, scratch, args.before)
    print(f"\n{load()}")


if __name__ == "__main__":
    main()
