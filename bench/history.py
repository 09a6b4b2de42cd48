#!/usr/bin/env python3
"""What the run history costs: a run of 10,000 empty cases with the history on against the
same run with --no-history, side by side, medians of at least 5 alternating runs; and the
database's bytes per case and run once it holds many runs.

    bench/history.py build/bench-release [--runs 21] [--recorded 100]

The history file lives in a temporary directory, removed at the end. Before the timed
runs it already holds --recorded runs of the module, as a file in daily use does."""

import argparse
import os
import random
import resource
import subprocess
import time
import sqlite3
import statistics
import tempfile



def run(argv):
    """Wall and CPU seconds (user + system, from the kernel's accounting of the child, finer
    than GNU time's hundredths) of one run."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.monotonic()
    subprocess.run(argv, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, check=False)
    wall = time.monotonic() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    return wall, cpu


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build")
    parser.add_argument("--runs", type=int, default=21)
    parser.add_argument("--recorded", type=int, default=100)
    parser.add_argument("--cases", type=int, default=10000)
    parser.add_argument("--cpu", type=int, default=None,
                        help="the processor every run is pinned to (default: the last allowed)")
    args = parser.parse_args()
    # One processor for every run: left to the scheduler, runs that alternate can land on
    # different cores by turns, and one kind then gets the faster core every time.
    cpu = args.cpu if args.cpu is not None else max(os.sched_getaffinity(0))
    os.sched_setaffinity(0, {cpu})
    console = os.path.join(args.build, "bin", "teluv-console")
    module = os.path.join(args.build, "bench", "modules",
                          "libteluv_bench_pass_%d.so" % args.cases)
    with tempfile.TemporaryDirectory(prefix="teluv-history-bench-") as scratch:
        database = os.path.join(scratch, "history.db")
        base = [console, "--module", module]
        with_history = base + ["--history", database, "-c", "test.run"]
        without = base + ["--no-history", "-c", "test.run"]
        for _ in range(args.recorded):
            run(with_history)
        on, off = [], []
        # Each pair in an order of its own (seeded, so every invocation runs the same).
        order = random.Random(5)
        for _ in range(args.runs):
            if order.random() < 0.5:
                off.append(run(without))
                on.append(run(with_history))
            else:
                on.append(run(with_history))
                off.append(run(without))
        runs = args.recorded + args.runs
        # Runs may wait beside the file until a console reads the history, which writes
        # them in: one does, before the file is read here.
        run(base + ["--history", database, "-c", "history.show"])
        connection = sqlite3.connect(database)
        connection.execute("PRAGMA wal_checkpoint(TRUNCATE)")
        kept = connection.execute("SELECT count(*) FROM runs").fetchone()[0]
        results = connection.execute("SELECT sum(cases) FROM runs").fetchone()[0]
        connection.close()
        size = os.path.getsize(database)
        load = os.getloadavg()
        print("%d empty cases, medians of %d pairs of runs on processor %d, load %.1f %.1f %.1f"
              % (args.cases, args.runs, cpu, *load))
        def figures(samples):
            return (statistics.median(wall for wall, _ in samples),
                    statistics.median(cpu for _, cpu in samples))
        wall_off, cpu_off = figures(off)
        wall_on, cpu_on = figures(on)
        print("  --no-history      wall %.1f ms, CPU %.1f ms" % (wall_off * 1e3, cpu_off * 1e3))
        print("  --history         wall %.1f ms (%.3fx), CPU %.1f ms (%.3fx)"
              % (wall_on * 1e3, wall_on / wall_off, cpu_on * 1e3, cpu_on / max(cpu_off, 1e-9)))
        # Each run with the history beside the run without it in its pair: the pair shares
        # the machine's load of that moment, which moves medians more than the history does.
        paired_wall = statistics.median(a[0] / b[0] for a, b in zip(on, off))
        paired_cpu = statistics.median(a[1] / max(b[1], 1e-9) for a, b in zip(on, off))
        print("  paired ratio      wall %.3fx, CPU %.3fx (median of the %d pairs)"
              % (paired_wall, paired_cpu, len(on)))
        print("  database: %d runs, %d case results, %d bytes after a checkpoint: %.1f bytes "
              "per case and run" % (kept, results, size, size / results))
        assert kept == min(runs, 100), (kept, runs)


if __name__ == "__main__":
    main()
