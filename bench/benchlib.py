"""Helpers shared by the benchmark scripts: running a program the way the figures need it."""

import atexit
import os
import re
import shutil
import statistics
import subprocess
import tempfile
import time
from dataclasses import dataclass

TIME = "/usr/bin/time"  # GNU time: bench/setup.sh installs it

# The console records each run in a history under $XDG_STATE_HOME: a benchmark's runs go to
# a directory of its own, removed at exit, never to the user's. A script that measures the
# history sets its own.
_STATE = tempfile.mkdtemp(prefix="teluv-bench-state-")
atexit.register(shutil.rmtree, _STATE, True)
os.environ["XDG_STATE_HOME"] = _STATE
STAMP = re.compile(rb"first-case (\d+)")


@dataclass
class Sample:
    wall: float  # seconds from spawn to exit
    user: float  # seconds of user CPU time
    system: float  # seconds of system CPU time
    peak_kib: int  # peak resident set size, KiB
    first_case: float | None  # seconds from spawn to the first case, when it stamped
    status: int


def run_once(argv, stdout=subprocess.DEVNULL, env=None):
    """Runs argv with standard output to `stdout` and standard error captured; returns a
    Sample. The first case of a benchmark program writes `first-case <CLOCK_MONOTONIC ns>`
    to standard error.

    The program is started by GNU time, which reports its peak: a child forked from this
    interpreter directly would inherit the interpreter's peak as its own."""
    with tempfile.NamedTemporaryFile(mode="r", suffix=".time") as report:
        start = time.clock_gettime_ns(time.CLOCK_MONOTONIC)
        result = subprocess.run([TIME, "-q", "-f", "%M %U %S", "-o", report.name] + list(argv),
                                stdin=subprocess.DEVNULL, stdout=stdout, stderr=subprocess.PIPE,
                                env=env, check=False)
        end = time.clock_gettime_ns(time.CLOCK_MONOTONIC)
        fields = report.read().split()
    peak, user, system = int(fields[-3]), float(fields[-2]), float(fields[-1])
    stamp = STAMP.search(result.stderr)
    first = (int(stamp.group(1)) - start) / 1e9 if stamp else None
    return Sample(wall=(end - start) / 1e9, user=user, system=system, peak_kib=peak,
                  first_case=first, status=result.returncode)


def run_best(argv, repeat, stdout=subprocess.DEVNULL, env=None):
    """The median of `repeat` runs, field by field (the peak too: it hardly varies)."""
    samples = [run_once(argv, stdout, env) for _ in range(repeat)]
    firsts = [s.first_case for s in samples if s.first_case is not None]
    return Sample(
        wall=statistics.median(s.wall for s in samples),
        user=statistics.median(s.user for s in samples),
        system=statistics.median(s.system for s in samples),
        peak_kib=int(statistics.median(s.peak_kib for s in samples)),
        first_case=statistics.median(firsts) if firsts else None,
        status=samples[0].status,
    )


def supervised_arguments(description):
    """The options of the supervised-run benchmarks: build tree, repetitions, jobs, peers."""
    import argparse
    from pathlib import Path
    parser = argparse.ArgumentParser(description=description)
    parser.add_argument("--build", default="build/bench-release", type=Path)
    parser.add_argument("--repeat", type=int, default=5)
    parser.add_argument("--jobs", type=int, default=15)
    parser.add_argument("--skip-peers", action="store_true")
    return parser.parse_args()


def build_project(source, binary):
    """Configures and builds a CMake project of its own (a peer's workload), in Release."""
    subprocess.run(["cmake", "-S", str(source), "-B", str(binary), "-G", "Ninja",
                    "-DCMAKE_BUILD_TYPE=Release"], check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", str(binary)], check=True, stdout=subprocess.DEVNULL)
    return binary


def per_case(small, large, small_n, large_n):
    """Seconds (or KiB) per case between two sizes, so that what does not grow cancels."""
    return (large - small) / (large_n - small_n)


def ns(seconds):
    return seconds * 1e9


def format_ns(value):
    if value is None:
        return "n/a"
    return f"{value:,.0f} ns" if value >= 100 else f"{value:.1f} ns"


def cpu_count():
    return os.cpu_count() or 1
