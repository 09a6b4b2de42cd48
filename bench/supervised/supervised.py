#!/usr/bin/env python3
"""Supervised runs side by side with process-per-case peers (bench/README.md, "Supervised
runs"): W1 960 x 5 ms sleep, W2 960 x 5 ms spin, W3 10,000 empty cases, against
`ctest -j N` over gtest_discover_tests and Criterion `--jobs N`, all in one interleaved run;
then the supervisor's own peak memory at 100,000 cases, and with 1,000 cases writing 1 MiB
each. The run history goes to a temporary directory, not the user's."""

import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent))
import benchlib  # noqa: E402

HERE = Path(__file__).resolve().parent
WORK = {"sleep": 1, "spin": 2, "empty": 3}
COUNTS = {"sleep": 960, "spin": 960, "empty": 10000}


def build_peers(build):
    peers = build / "supervised-peers"
    subprocess.run(["cmake", "-S", str(HERE / "peers"), "-B", str(peers), "-G", "Ninja",
                    "-DCMAKE_BUILD_TYPE=Release"], check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", str(peers)], check=True, stdout=subprocess.DEVNULL)
    criterion = peers / "criterion"
    criterion.mkdir(exist_ok=True)
    programs = {}
    for name, kind in WORK.items():
        source = criterion / f"{name}.c"
        body = {1: "struct timespec t = {0, 5000000}; nanosleep(&t, 0);",
                2: "struct timespec a, b; clock_gettime(CLOCK_MONOTONIC, &a);"
                   " do clock_gettime(CLOCK_MONOTONIC, &b);"
                   " while ((b.tv_sec - a.tv_sec) * 1000000000L + b.tv_nsec - a.tv_nsec < 5000000L);",
                3: ""}[kind]
        lines = ["#include <criterion/criterion.h>", "#include <time.h>",
                 f"static void work(void) {{ {body} }}"]
        lines += [f"Test(w, c{k}) {{ work(); }}" for k in range(COUNTS[name])]
        source.write_text("\n".join(lines) + "\n")
        program = criterion / name
        if not program.exists() or program.stat().st_mtime < source.stat().st_mtime:
            subprocess.run(["cc", "-O2", "-o", str(program), str(source), "-lcriterion"],
                           check=True)
        programs[name] = program
    return peers, programs


def peak_of(argv, env):
    """The peak resident memory (VmHWM, KiB) of the process itself, not of its children:
    read from /proc while it runs, the last reading before it ends."""
    process = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL, env=env)
    peak = 0
    status = Path(f"/proc/{process.pid}/status")
    while process.poll() is None:
        try:
            for line in status.read_text().splitlines():
                if line.startswith("VmHWM:"):
                    peak = max(peak, int(line.split()[1]))
        except (FileNotFoundError, ProcessLookupError, ValueError):
            pass
        time.sleep(0.002)
    return peak


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--build", default="build/bench-release", type=Path)
    parser.add_argument("--repeat", type=int, default=5)
    parser.add_argument("--jobs", type=int, default=15)
    parser.add_argument("--skip-peers", action="store_true")
    parser.add_argument("--before", type=Path,
                        help="another build (of an earlier revision) whose W1 and W3 rows run "
                             "interleaved with these, labelled 'before:'")
    args = parser.parse_args()
    state = tempfile.TemporaryDirectory(prefix="teluv-bench-")
    env = dict(os.environ, XDG_STATE_HOME=state.name)
    build = args.build.resolve()
    console = build / "bin" / "teluv-console"
    module = {name: build / "bench" / "modules" / f"libteluv_supervised_{name}_{count}.so"
              for name, count in COUNTS.items()}
    jobs = str(args.jobs)

    rows = []  # (workload, label, argv)
    for name in ("sleep", "spin", "empty"):
        teluv = [str(console), "--module", str(module[name]), "-c", "test.run"]
        rows.append((name, "teluv in-process", teluv))
        if name == "empty":
            rows.append((name, "teluv --jobs 1", teluv[:1] + ["--jobs", "1"] + teluv[1:]))
        rows.append((name, f"teluv --jobs {jobs}", teluv[:1] + ["--jobs", jobs] + teluv[1:]))
        rows.append((name, f"teluv --isolate --jobs {jobs}",
                     teluv[:1] + ["--isolate", "--jobs", jobs] + teluv[1:]))
    # Each build keeps its run history apart: their databases need not agree.
    envs = {}
    if args.before:
        before = args.before.resolve()
        before_state = tempfile.TemporaryDirectory(prefix="teluv-bench-before-")
        envs["before: "] = dict(os.environ, XDG_STATE_HOME=before_state.name)
        for name in ("sleep", "empty"):
            path = before / "bench" / "modules" / f"libteluv_supervised_{name}_{COUNTS[name]}.so"
            teluv = [str(before / "bin" / "teluv-console"), "--module", str(path), "-c", "test.run"]
            modes = ([[], ["--jobs", "1"], ["--jobs", jobs]] if name == "empty"
                     else [["--jobs", jobs], ["--isolate", "--jobs", jobs]])
            for mode in modes:
                label = "before: teluv " + (" ".join(mode) if mode else "in-process")
                rows.append((name, label, teluv[:1] + mode + teluv[1:]))
    if not args.skip_peers:
        peers, criterion = build_peers(build)
        for name in ("sleep", "spin", "empty"):
            rows.append((name, f"ctest -j {jobs}",
                         ["ctest", "--test-dir", str(peers / name), "-j", jobs]))
            rows.append((name, f"Criterion --jobs {jobs}", [str(criterion[name]), "--jobs", jobs]))

    walls = {(w, label): [] for w, label, _ in rows}
    for repetition in range(args.repeat):
        for workload, label, argv in rows:  # interleaved, so drift hits every row alike
            sample = benchlib.run_once(argv, env=envs.get(label[:8], env))
            walls[(workload, label)].append(sample.wall)
        print(f"repetition {repetition + 1} of {args.repeat} done", file=sys.stderr)

    print(f"| workload | runner | wall (median of {args.repeat}) | per case | vs ideal / target |")
    print("|---|---|---|---|---|")
    serial = {}
    for workload, label, _ in rows:
        wall = statistics.median(walls[(workload, label)])
        count = COUNTS[workload]
        note = ""
        prefix = "before: " if label.startswith("before: ") else ""
        if label.endswith("teluv in-process"):
            serial[prefix + workload] = wall
        if workload in ("sleep", "spin"):
            ideal = count * 0.005 / args.jobs
            note = f"{wall / ideal:.2f}x ideal ({ideal:.2f} s)"
        elif workload == "empty" and prefix + "empty" in serial and "teluv --jobs" in label:
            note = f"{wall / serial[prefix + 'empty']:.2f}x in-process"
        print(f"| W{ {'sleep': 1, 'spin': 2, 'empty': 3}[workload]} {workload} | {label} | "
              f"{wall:.3f} s | {wall / count * 1000:.3f} ms | {note} |".replace("W{", "W").replace(" }", ""))

    # The supervisor's memory: its own peak at 100,000 and at 10,000 cases; the difference
    # per case is what the run keeps per case.
    big = build / "bench" / "modules" / "libteluv_supervised_empty_100000.so"
    small = module["empty"]
    peaks = {}
    for label, extra in (("in-process", []), (f"--jobs {jobs}", ["--jobs", jobs]),
                         (f"--isolate --jobs {jobs}", ["--isolate", "--jobs", jobs])):
        for count, path in ((10000, small), (100000, big)):
            argv = [str(console)] + extra + ["--module", str(path), "-c", "test.run"]
            peaks[(label, count)] = statistics.median(peak_of(argv, env) for _ in range(3))
    print()
    print("| console | peak at 10,000 | peak at 100,000 | per case |")
    print("|---|---|---|---|")
    for label in ("in-process", f"--jobs {jobs}", f"--isolate --jobs {jobs}"):
        low, high = peaks[(label, 10000)], peaks[(label, 100000)]
        print(f"| {label} | {low / 1024:.1f} MiB | {high / 1024:.1f} MiB | "
              f"{(high - low) * 1024 / 90000:.0f} B |")

    # Captured output: 1,000 cases writing 1 MiB each. Supervised, it waits in files until
    # its turn in the transcript, so the console's peak should not grow with it.
    output = build / "bench" / "modules" / "libteluv_supervised_output_1000.so"
    print()
    print("| console, 1,000 cases x 1 MiB of output | peak |")
    print("|---|---|")
    for label, extra in (("in-process", []), (f"--jobs {jobs}", ["--jobs", jobs])):
        argv = [str(console)] + extra + ["--module", str(output), "-c", "test.run"]
        peak = statistics.median(peak_of(argv, env) for _ in range(3))
        print(f"| {label} | {peak / 1024:.1f} MiB |")


if __name__ == "__main__":
    main()
