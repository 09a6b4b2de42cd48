"""Ctrl-C, slow cases and file completion at the console's prompt, through a
pseudo-terminal with the harness of console_interactive.py. Every wait is for output, a
file or an exit, with a deadline that only a hang reaches."""

import json
import os
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

import console_interactive as harness
from console_interactive import Terminal


def wait_for_file(path):
    end = time.monotonic() + harness.DEADLINE
    while not os.path.exists(path):
        if time.monotonic() > end:
            raise AssertionError("no " + path)
        time.sleep(0.005)


def read_until(stream, ending):
    """What `stream` gave up to and with `ending`, waiting for each piece until the deadline."""
    seen = b""
    end = time.monotonic() + harness.DEADLINE
    while not seen.endswith(ending):
        left = end - time.monotonic()
        if left <= 0 or not select.select([stream], [], [], left)[0]:
            raise AssertionError("no %r in %r" % (ending, seen))
        piece = os.read(stream.fileno(), 4096)
        if not piece:
            raise AssertionError("the stream ended: %r" % seen)
        seen += piece
    return seen


class Controls(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # Slow.Waits waits for the test to let it go (a file), so that Ctrl-C meets it
        # running (modules/WaitsForRelease.cpp).
        cls.module = harness.prebuilt("WaitsForRelease")

    def setUp(self):
        self.directory = tempfile.mkdtemp(prefix="teluv-controls-")
        self.addCleanup(shutil.rmtree, self.directory)

    def console(self, arguments):
        terminal = Terminal(arguments, home=self.directory,
                            env={"CONTROLS_DIR": self.directory,
                                 "XDG_STATE_HOME": os.path.join(self.directory, "state")})
        self.addCleanup(terminal.close)
        terminal.expect(b"teluv> ")
        return terminal

    def release(self):
        open(os.path.join(self.directory, "release"), "w").close()

    def test_ctrl_c_cancels_the_line_being_typed(self):
        terminal = self.console(["--module", self.module])
        terminal.send("test.lis")
        terminal.expect(b"test.lis")
        terminal.send("\x03")
        # The text stays shown, marked, and a fresh prompt follows; nothing is run.
        cancelled = terminal.expect(b"teluv> ")
        self.assertEqual(cancelled, b"^C\r\nteluv> ")
        terminal.send("test.list Slow.First\r")
        listing = terminal.expect(b"teluv> ")
        self.assertIn(b"Installed tests (Slow.First):", listing)
        terminal.send("\x04")
        rest, status = terminal.finish()
        self.assertNotIn(b"unknown command", cancelled + listing + rest)
        self.assertEqual(status, 0)
        with open(os.path.join(self.directory, "state", "teluv", "history"), "rb") as history:
            self.assertNotIn(b"test.lis\n", history.read())

    def test_non_ascii_text_is_edited_as_characters(self):
        terminal = self.console(["--module", self.module])
        # One Backspace takes the whole two-byte character.
        terminal.send("test.list Slow\u00e9\x7f.First\r")
        self.assertIn(b"Installed tests (Slow.First):", terminal.expect(b"teluv> "))

    def test_ctrl_c_during_a_run_stops_it_after_the_case_and_the_prompt_comes_back(self):
        # Colour is on, so the Running: line is held back; the slow line names the case.
        terminal = self.console(["--color=always", "--slow-after", "0.2", "--module", self.module])
        terminal.send("test.run Slow\r")
        terminal.expect(b"teluv-console: still running: root.Slow.Waits (0 s); Ctrl-C to stop")
        terminal.send("\x03")
        terminal.expect(b"stopping after the current case")
        self.release()
        run = terminal.expect(b"teluv> ")
        self.assertIn(b"2 test(s) were run.", run)
        self.assertNotIn(b"Slow.Later", run)
        self.assertTrue(run.endswith(b"    2 test(s) not run (stopped by Ctrl-C).\r\nteluv> "), run)
        # The console goes on: a run after it is whole.
        terminal.send("test.run Slow.Last\r")
        self.assertIn(b"1 test(s) were run.", terminal.expect(b"teluv> "))
        terminal.send("quit\r")
        _, status = terminal.finish()
        self.assertEqual(status, 1)

    def test_the_first_ctrl_c_says_what_happens_with_commands_or_piped_input(self):
        for name, arguments, commands in (("-c", ["-c", "test.run Slow"], b""),
                                          ("piped input", [], b"test.run Slow\n")):
            with self.subTest(name):
                for mark in ("started", "release"):
                    if os.path.exists(os.path.join(self.directory, mark)):
                        os.remove(os.path.join(self.directory, mark))
                console = subprocess.Popen(
                    [harness.ARGS.console, "--module", self.module] + arguments,
                    stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                    env=dict(os.environ, CONTROLS_DIR=self.directory,
                             XDG_STATE_HOME=os.path.join(self.directory, "state")))
                self.addCleanup(lambda process=console: process.poll() is None and process.kill())
                console.stdin.write(commands)
                console.stdin.close()
                wait_for_file(os.path.join(self.directory, "started"))
                console.send_signal(signal.SIGINT)
                said = read_until(console.stderr, b"again ends the console at once\n")
                self.release()
                # Both are short: neither pipe fills while the other is read.
                out, rest = console.stdout.read(), console.stderr.read()
                console.wait(timeout=harness.DEADLINE)
                self.assertEqual(said, b"\nteluv-console: stopping after the current case, "
                                 b"root.Slow.Waits; Ctrl-C again ends the console at once\n")
                self.assertIn(b"2 test(s) were run.", out)
                self.assertNotIn(b"Slow.Later", out)
                self.assertEqual(rest, b"teluv-console: stopped by signal 2 (Interrupt); the "
                                 b"cases after the one running then were not run\n")
                self.assertEqual(console.returncode, 130)

    def test_a_second_ctrl_c_within_a_second_ends_a_hanging_run(self):
        terminal = self.console(["--color=never", "--module", self.module])
        terminal.send("test.run Slow.Waits\r")
        wait_for_file(os.path.join(self.directory, "started"))
        # Two signals: Ctrl-Cs typed at once would make one.
        # Written at once: the editor does not hold the terminal during a run.
        os.write(terminal.fd, b"\x03")
        terminal.expect(b"within a second ends the console")
        os.write(terminal.fd, b"\x03")
        rest, status = terminal.finish()
        self.release()
        self.assertIn(b"stopped by Ctrl-C twice", rest)
        self.assertEqual(status, -2)  # by SIGINT

    def test_a_case_is_named_while_it_runs_long_without_colour_and_off_a_terminal(self):
        for mode, extra in (("in-process", []), ("supervised", ["--jobs", "2", "--no-progress"])):
            with self.subTest(mode):
                for mark in ("started", "release"):
                    if os.path.exists(os.path.join(self.directory, mark)):
                        os.remove(os.path.join(self.directory, mark))
                terminal = self.console(extra + ["--color=never", "--slow-after=0.1",
                                                 "--module", self.module])
                terminal.send("test.run Slow.Waits\r")
                # Named again each time its time doubles.
                line = b"teluv-console: still running: root.Slow.Waits (0 s); Ctrl-C to stop\r\n"
                terminal.expect(line)
                terminal.expect(line)
                self.release()
                terminal.expect(b"1 test(s) were run.")
                terminal.send("quit\r")
                self.assertEqual(terminal.finish()[1], 0)

    def test_ctrl_c_in_a_repeated_run_at_the_prompt_still_sums_the_passes(self):
        notrun = b"    2 test(s) not run (stopped by Ctrl-C).\r\n"
        for mode, arguments, failed in (("in-process", [], b"0 failed"),
                                        ("supervised", ["--jobs", "1", "--no-progress"],
                                         b"1 failed (the first: pass 1)")):
            with self.subTest(mode):
                for mark in ("started", "release"):
                    if os.path.exists(os.path.join(self.directory, mark)):
                        os.remove(os.path.join(self.directory, mark))
                terminal = self.console(["--color=never", "--repeat", "3",
                                         "--module", self.module] + arguments)
                terminal.send("test.run Slow\r")
                wait_for_file(os.path.join(self.directory, "started"))
                os.write(terminal.fd, b"\x03")
                # In-process the case ends once let go; a worker's is interrupted at once, so
                # it is let go only after the run.
                if mode == "in-process":
                    terminal.expect(b"stopping after the current case")
                    self.release()
                run = terminal.expect(b"teluv> ")
                self.release()
                self.assertNotIn(b"Pass 2", run)
                total = (b"All passes: 1 of 3 run, " + failed + b"; 2 test(s) were run, " +
                         failed[:1] + b" test(s) failed.\r\n")
                self.assertTrue(run.endswith(notrun + b"\r\n" + total + b"teluv> "), run)
                terminal.send("quit\r")
                terminal.finish()

    def test_ctrl_c_at_the_prompt_ends_the_summary_with_the_cases_not_run(self):
        # In-process the case finishes once let go; a worker's is interrupted at once. Either
        # way the cases after it never start, and the summary says so before the prompt.
        ticks = re.compile(rb"Elapsed Time: \d+ clock ticks\.")
        for mode, arguments, waits in (
                ("in-process", [], (b"Elapsed Time: <ticks>\r\n", b"", b"")),
                ("supervised", ["--jobs", "1", "--no-progress"],
                 (b"Elapsed Time: <ticks>\r\nInterrupted by signal 2 (Interrupt)\r\n",
                  b"    1 test(s) failed.\r\n    Failed tests:\r\n        root.Slow.Waits\r\n",
                  b""))):
            with self.subTest(mode):
                for mark in ("started", "release"):
                    if os.path.exists(os.path.join(self.directory, mark)):
                        os.remove(os.path.join(self.directory, mark))
                report = os.path.join(self.directory, mode + ".json")
                terminal = self.console(["--color=never", "--report", "json:" + report,
                                         "--module", self.module] + arguments)
                terminal.send("test.run Slow\r")
                wait_for_file(os.path.join(self.directory, "started"))
                os.write(terminal.fd, b"\x03")
                run = b""
                if mode == "in-process":
                    run = terminal.expect(b"stopping after the current case")
                    self.release()
                run += terminal.expect(b"teluv> ")
                self.release()
                # Where the terminal echoes the ^C depends on when it came.
                run = ticks.sub(b"Elapsed Time: <ticks>", run).replace(b"^C", b"")
                stopping = (b"\r\nteluv-console: stopping after the current case; Ctrl-C again "
                            b"within a second ends the console\r\n" if mode == "in-process"
                            else b"")
                self.assertEqual(
                    run,
                    b"test.run Slow\r\nRunning tests (Slow):\r\n---------------------\r\n"
                    b"Running: Slow.First\r\nElapsed Time: <ticks>\r\n\r\n"
                    b"Running: Slow.Waits\r\n" + stopping + waits[0] + b"\r\n\r\n"
                    b"Test Summary:\r\n    2 test(s) were run.\r\n" +
                    (waits[1] or b"    0 test(s) failed.\r\n") +
                    b"    2 test(s) not run (stopped by Ctrl-C).\r\nteluv> ")
                # The console goes on: a run after it is whole.
                terminal.send("test.run Slow.First\r")
                self.assertIn(b"1 test(s) were run.", terminal.expect(b"teluv> "))
                terminal.send("\x04")
                self.assertEqual(terminal.finish()[1], 1)
                # The report has the cases that did not start, with the signal as the reason.
                with open(report, encoding="utf-8") as written:
                    stopped = json.load(written)["runs"][0]
                self.assertEqual(
                    [(case["path"], case["outcome"], case["message"]) for case in stopped["cases"]
                     if case["outcome"] == "notRun"],
                    [("root.Slow." + name, "notRun", ["Not run: stopped by signal 2 (Interrupt)"])
                     for name in ("Later", "Last")])

    def test_what_was_written_before_ctrl_c_all_reaches_the_terminal(self):
        # The 8 KiB are still on their way to the test when the Ctrl-C comes: nothing here
        # reads them before.
        terminal = self.console(["--color=never", "--module", self.module])
        terminal.send("test.run Loud\r")
        wait_for_file(os.path.join(self.directory, "started"))
        os.write(terminal.fd, b"\x03")
        run = terminal.expect(b"stopping after the current case")
        self.release()
        run += terminal.expect(b"teluv> ")
        self.assertEqual(run.count(b"x" * 1023 + b"\r\n"), 8,
                         run.replace(b"x" * 1023, b"<line>"))

    def test_a_directory_completes_with_a_slash_and_no_space(self):
        build = os.path.join(self.directory, "build")
        os.mkdir(build)
        shutil.copy(self.module, os.path.join(build, "libslow.so"))
        terminal = self.console([])
        terminal.send("module.load " + self.directory + "/bu\t")
        terminal.expect(b"ild/")
        # No space came after the slash: the next Tab completes inside the directory.
        terminal.send("\t")
        terminal.expect(b"libslow.so")
        terminal.send("\rmodule.list\r")
        listing = terminal.expect(b"teluv> ")
        listing += terminal.expect(b"teluv> ")
        self.assertIn((build + "/libslow.so").encode(), listing)
        self.assertNotIn(b"failed", listing)


if __name__ == "__main__":
    harness.main(sys.modules[__name__])
