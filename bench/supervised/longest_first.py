#!/usr/bin/env python3
"""W5 (bench/README.md, "Longest first"): 960 cases of 5 ms, then 10 of 1 s last in the
tree, at --jobs 15. teluv-console in tree order and with --order longest-first (durations
from the run history, and from a JUnit file), beside CTest over gtest_discover_tests
without and with its cost data (CTest runs the costliest tests first once it has their
times). Rows interleaved, medians; the ideal is the longer of the longest case and the
total work over the jobs."""

import shutil
import statistics
import subprocess
import sys
import tempfile
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent))
import benchlib  # noqa: E402

HERE = Path(__file__).resolve().parent
SHORT, LONG = (960, 0.005), (10, 1.0)


def main():
    args = benchlib.supervised_arguments(__doc__)
    build = args.build.resolve()
    console = str(build / "bin" / "teluv-console")
    module = str(build / "bench" / "modules" / "libteluv_supervised_longtail_970.so")
    jobs = str(args.jobs)
    work = Path(tempfile.mkdtemp(prefix="teluv-w5-"))
    try:
        base = [console, "--jobs", jobs, "--module", module]
        history = str(work / "history.db")
        junit = str(work / "earlier.xml")
        # What the learned rows learn from: one run recorded in the history and as JUnit.
        subprocess.run(base + ["--history", history, "--junit", junit, "-c", "test.run"],
                       check=True, stdout=subprocess.DEVNULL)
        rows = [
            ("teluv tree order", base + ["--history", str(work / "tree.db"), "-c", "test.run"]),
            ("teluv --order longest-first (history)",
             base + ["--history", history, "--order", "longest-first", "-c", "test.run"]),
            ("teluv --order longest-first --durations-from JUnit",
             base + ["--no-history", "--order", "longest-first", "--durations-from", junit,
                     "-c", "test.run"]),
        ]
        if not args.skip_peers:
            peer = benchlib.build_project(HERE / "longtail-peer", build / "longtail-peer")
            costs = peer / "Testing" / "Temporary" / "CTestCostData.txt"
            subprocess.run(["ctest", "--test-dir", str(peer), "-j", jobs], check=True,
                           stdout=subprocess.DEVNULL)
            learned = costs.read_text()
            rows.append(("ctest -j (cost data)", ["ctest", "--test-dir", str(peer), "-j", jobs]))
            rows.append(("ctest -j (no cost data)", None))
        walls = {label: [] for label, _ in rows}
        for repetition in range(args.repeat):
            for label, argv in rows:  # interleaved, so drift hits every row alike
                if label.startswith("ctest"):
                    # Each run starts from the cost data of the one learning run, or none.
                    if argv is None:
                        costs.unlink(missing_ok=True)
                        argv = ["ctest", "--test-dir", str(peer), "-j", jobs]
                    else:
                        costs.write_text(learned)
                sample = benchlib.run_once(argv)
                if sample.status != 0:
                    sys.exit(f"{label} failed with status {sample.status}")
                walls[label].append(sample.wall)
            print(f"repetition {repetition + 1} of {args.repeat} done", file=sys.stderr)
    finally:
        shutil.rmtree(work, ignore_errors=True)

    total = SHORT[0] * SHORT[1] + LONG[0] * LONG[1]
    ideal = max(LONG[1], total / args.jobs)
    print(f"W5: {SHORT[0]} x {SHORT[1] * 1000:.0f} ms then {LONG[0]} x {LONG[1]:.0f} s, "
          f"--jobs {jobs}; ideal {ideal:.3f} s")
    print(f"| runner | wall (median of {args.repeat}) | range | vs ideal |")
    print("|---|---|---|---|")
    for label, _ in rows:
        values = walls[label]
        wall = statistics.median(values)
        print(f"| {label} | {wall:.3f} s | {min(values):.3f}-{max(values):.3f} s | "
              f"{wall / ideal:.2f}x |")


if __name__ == "__main__":
    main()
