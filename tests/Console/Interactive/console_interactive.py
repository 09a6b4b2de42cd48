"""teluv-console driven the way a person uses it: through a pseudo-terminal, with test
modules that the build made and this script puts in place, replaces and reloads. Every
wait is for output or for an exit, with a deadline that only a hang reaches."""

import argparse
import os
import pty
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import termios
import time
import unittest

ARGS = None
DEADLINE = 30.0  # seconds; only reached when something hangs


def prebuilt(name):
    """The module the build made as name.so (tests/Console/Interactive/CMakeLists.txt):
    Calc variants (calc, calc5: Add fails, calc_three: a third Deep case, first, second,
    other, other5, nodelete) and modules of their own (NoTests, InitThrows, InitAborts,
    MissingSymbol, EscFirst, EscSecond, Slow, WaitsForRelease, Ends)."""
    return os.path.join(ARGS.modules, name + ".so")


def put_module(directory, name, variant):
    """Puts the prebuilt `variant` in place as directory/name and returns its path: written
    as a new file and renamed over the old one, as linkers do."""
    target = os.path.join(directory, name)
    partial = target + ".partial"
    shutil.copyfile(prebuilt(variant), partial)
    os.rename(partial, target)
    return target


def unique_module(directory):
    """A module with an STB_GNU_UNIQUE symbol, which only GCC makes: the build's when it
    used GCC, compiled here with g++ otherwise."""
    if ARGS.unique:
        return ARGS.unique
    source = os.path.join(ARGS.source, "modules", "Unique.cpp")
    target = os.path.join(directory, "unique.so")
    command = ["g++", "-std=c++20", "-shared", "-fPIC", "-o", target, source, ARGS.library]
    for include in ARGS.include:
        command += sum((["-I", entry] for entry in include.split(";") if entry), [])
    subprocess.run(command, check=True)
    return target


class Terminal:
    """The console on the slave side of a pseudo-terminal; the test reads and types on the
    master side."""

    def __init__(self, arguments, env=None, home=None):
        self.home = home or tempfile.mkdtemp(prefix="teluv-pty-")
        environment = {"PATH": os.environ.get("PATH", ""), "TERM": "xterm",
                       "HOME": self.home, "LANG": "C.UTF-8"}
        environment.update(env or {})
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            try:
                # A terminal throws away what the program wrote and the test has not read
                # yet when Ctrl-C comes, unless NOFLSH: a line written a moment before
                # the Ctrl-C would be lost to the test, though it was written.
                attributes = termios.tcgetattr(0)
                attributes[3] |= termios.NOFLSH
                termios.tcsetattr(0, termios.TCSANOW, attributes)
                os.execve(ARGS.console, [ARGS.console] + arguments, environment)
            finally:
                os._exit(127)
        self.seen = b""
        self.status = None

    def expect(self, pattern):
        """Reads until `pattern` (bytes or compiled regex) shows; returns all read so far
        and forgets it."""
        end = time.monotonic() + DEADLINE
        while True:
            found = (self.seen.find(pattern) if isinstance(pattern, bytes)
                     else (pattern.search(self.seen).end() if pattern.search(self.seen) else -1))
            if found >= 0:
                if isinstance(pattern, bytes):
                    found += len(pattern)
                text, self.seen = self.seen[:found], self.seen[found:]
                return text
            remaining = end - time.monotonic()
            if remaining <= 0:
                raise AssertionError("waited for %r, saw %r" % (pattern, self.seen))
            ready, _, _ = select.select([self.fd], [], [], remaining)
            if ready:
                try:
                    chunk = os.read(self.fd, 65536)
                except OSError:
                    chunk = b""
                if not chunk:
                    raise AssertionError("output ended waiting for %r, saw %r"
                                         % (pattern, self.seen))
                self.seen += chunk

    def send(self, text):
        """Types `text`, once the line editor holds the terminal in its own (non-canonical)
        mode: typed before, it is echoed by the terminal as well, and a Ctrl-D is lost.
        While a command runs the editor does not hold it, so the wait is bounded."""
        end = time.monotonic() + 5.0
        while time.monotonic() < end:
            try:
                if not termios.tcgetattr(self.fd)[3] & termios.ICANON:
                    break
            except termios.error:
                break
            time.sleep(0.002)
        os.write(self.fd, text.encode() if isinstance(text, str) else text)

    def finish(self):
        """Reads to the end of output and reaps the process; returns the rest and its exit
        status."""
        end = time.monotonic() + DEADLINE
        while time.monotonic() < end:
            ready, _, _ = select.select([self.fd], [], [], end - time.monotonic())
            if not ready:
                break
            try:
                chunk = os.read(self.fd, 65536)
            except OSError:
                chunk = b""
            if not chunk:
                break
            self.seen += chunk
        # The terminal closes as the program exits, a moment before it can be reaped.
        self.close(wait=DEADLINE)
        return self.seen, self.status

    def close(self, wait=0.0):
        """Reaps the program, killing it when it has not ended within `wait` seconds."""
        if self.status is None:
            end = time.monotonic() + wait
            pid, status = os.waitpid(self.pid, os.WNOHANG)
            while pid == 0 and time.monotonic() < end:
                time.sleep(0.01)
                pid, status = os.waitpid(self.pid, os.WNOHANG)
            if pid == 0:
                os.kill(self.pid, signal.SIGKILL)
                pid, status = os.waitpid(self.pid, 0)
            self.status = os.waitstatus_to_exitcode(status)
            os.close(self.fd)


class Piped:
    """The console with pipes on its three streams, fed a line at a time, for a session
    whose steps depend on what it wrote (a rebuild between two runs)."""

    def __init__(self, arguments):
        self.process = subprocess.Popen([ARGS.console] + arguments, stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.seen = {self.process.stdout.fileno(): b"", self.process.stderr.fileno(): b""}
        self.out_fd = self.process.stdout.fileno()
        self.err_fd = self.process.stderr.fileno()

    def send(self, line):
        self.process.stdin.write(line.encode() + b"\n")
        self.process.stdin.flush()

    def expect(self, pattern, stream="out"):
        """Waits until `pattern` shows on the stream; returns the stream's text up to its
        end and forgets it."""
        fd = self.out_fd if stream == "out" else self.err_fd
        end = time.monotonic() + DEADLINE
        while pattern not in self.seen[fd]:
            if not self._read(end):
                raise AssertionError("waited for %r on std%s, saw %r" % (pattern, stream,
                                                                       self.seen))
        found = self.seen[fd].index(pattern) + len(pattern)
        text, self.seen[fd] = self.seen[fd][:found], self.seen[fd][found:]
        return text

    def _read(self, end):
        open_fds = [fd for fd in self.seen if fd is not None]
        ready, _, _ = select.select(open_fds, [], [], max(0, end - time.monotonic()))
        if not ready:
            return False
        for fd in ready:
            chunk = os.read(fd, 65536)
            if not chunk:
                return False
            self.seen[fd] += chunk
        return True

    def finish(self):
        """Closes standard input, waits for the end; returns the rest of stdout, of stderr
        and the exit status."""
        out, err = self.process.communicate(timeout=DEADLINE)
        return (self.seen[self.out_fd] + out, self.seen[self.err_fd] + err,
                self.process.returncode)

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait()
        for stream in (self.process.stdin, self.process.stdout, self.process.stderr):
            stream.close()


def plain(arguments, stdin=b"", env=None):
    """The console with pipes on all three streams."""
    environment = dict(os.environ)
    environment.update(env or {})
    done = subprocess.run([ARGS.console] + arguments, input=stdin, capture_output=True,
                          env=environment, timeout=120)
    return done.stdout, done.stderr, done.returncode


def without_loader_ignores(text, status):
    """ThreadSanitizer ignores what happens inside the loader, and says so when a process
    ends from there (a module's failing static initialisation ends it inside dlopen), with
    its own exit status, 66. Under ThreadSanitizer that note is taken out and the status
    it set counts as the console's 2."""
    note = rb"ThreadSanitizer: main thread finished with ignores enabled\n(  .*\n|\n)*"
    if ARGS.tsan and re.search(note, text):
        return re.sub(note, b"", text), 2 if status == 66 else status
    return text, status


def masked(text):
    return re.sub(rb"Elapsed Time: \d+ clock ticks", b"Elapsed Time: <ticks> clock ticks", text)


class Editing(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.module = prebuilt("calc")

    def setUp(self):
        self.directory = tempfile.mkdtemp(prefix="teluv-editing-")
        self.addCleanup(shutil.rmtree, self.directory)
        self.state = os.path.join(self.directory, "state")

    def console(self, env=None):
        terminal = Terminal(["--module", self.module, "--module", ARGS.sample],
                            env=dict({"XDG_STATE_HOME": self.state}, **(env or {})),
                            home=self.directory)
        self.addCleanup(terminal.close)
        terminal.before_prompt = terminal.expect(b"teluv> ")
        return terminal

    def test_prompt_and_completion_of_a_command_and_a_two_level_path(self):
        terminal = self.console()
        terminal.send("test.r\t")
        terminal.expect(b"un")
        terminal.send("ca\t")
        terminal.expect(b"Calc.")
        # A second Tab lists the next unit's candidates: the suite below and the cases.
        terminal.send("\t")
        listing = terminal.expect(b"teluv> test.run Calc.")
        self.assertRegex(listing, rb"Calc\.Add\s+Calc\.Deep\.\s+Calc\.Divide")
        terminal.send("De\t")
        terminal.expect(b"ep.")
        terminal.send("O\t")
        terminal.expect(b"ne")
        terminal.send("\r")
        run = terminal.expect(b"teluv> ")
        self.assertIn(b"Running: Calc.Deep.One\r\n", run)
        self.assertIn(b"1 test(s) were run.", run)
        terminal.send("\x04")
        _, status = terminal.finish()
        self.assertEqual(status, 0)

    def test_a_path_with_no_match_or_an_empty_tree_completes_to_nothing(self):
        for modules, typed, heading in (([self.module], "Nothing", b"Installed tests (Nothing):"),
                                        ([], "", b"Installed tests:")):
            with self.subTest(modules=modules):
                arguments = sum((["--module", module] for module in modules), [])
                terminal = Terminal(arguments, env={"XDG_STATE_HOME": self.state},
                                    home=self.directory)
                self.addCleanup(terminal.close)
                terminal.expect(b"teluv> ")
                terminal.send("test.list " + typed + "\t\t\r")
                # Tab neither changed the line nor listed anything. (Typed while the
                # terminal still echoes by itself, before the editor takes it over, the line
                # shows once more in front: that is the terminal's echo, not completion.)
                shown = self.line_then_end(terminal)
                self.assertIn(b"test.list " + typed.encode() + b"\r\n" + heading, shown)
                # A listing of candidates would have drawn the prompt again before Enter.
                self.assertEqual(shown.count(b"teluv> "), 1, shown)

    def test_test_list_completes_its_format_option_and_its_values(self):
        # Each Tab completes what is typed so far; an option and its value are followed by a
        # space, after which the path completes as before.
        for typed, completed, listed in (
                (["test.list -\t", "j\t", "Calc.A\t"],
                 [b"-format ", b"son ", b"dd"], b'"path": "root.Calc.Add"'),
                (["test.list --format=t\t", "Ca\t", "Ad\t"],
                 [b"ext ", b"lc.", b"d"], b"Installed tests (Calc.Add):")):
            with self.subTest(typed[0]):
                terminal = self.console()
                for keys, shown in zip(typed, completed):
                    terminal.send(keys)
                    terminal.expect(shown)
                terminal.send("\r")
                self.assertIn(listed, terminal.expect(b"teluv> "))
                terminal.send("\x04")
                self.assertEqual(terminal.finish()[1], 0)
        # Both values are offered after the option; test.run takes no option to complete.
        terminal = self.console()
        terminal.send("test.list --format \t\t")
        self.assertRegex(terminal.expect(b"teluv> test.list --format "), rb"json\s+text")
        terminal.send("\x15\x04")  # Ctrl-D ends only an empty line: Ctrl-U empties it first
        self.assertEqual(terminal.finish()[1], 0)
        terminal = self.console()
        terminal.send("test.run -\t\t\r")
        shown = self.line_then_end(terminal)
        self.assertIn(b"test.run -\r\n", shown)
        self.assertEqual(shown.count(b"teluv> "), 1, shown)

    def line_then_end(self, terminal):
        """What the line typed last showed, after which Ctrl-D ends the console."""
        shown = terminal.expect(b"teluv> ")
        terminal.send("\x04")
        self.assertEqual(terminal.finish()[1], 0)
        return shown

    def test_history_is_recalled_after_a_restart(self):
        first = self.console()
        first.send("test.list Calc.Deep\r")
        first.expect(b"teluv> ")
        first.send("\x04")
        self.assertEqual(first.finish()[1], 0)
        self.assertTrue(os.path.isfile(os.path.join(self.state, "teluv", "history")))

        second = self.console()
        second.send("\x1b[A")  # up: the last line of the earlier session
        second.expect(b"test.list Calc.Deep")
        second.send("\r")
        self.assertIn(b"Calc.Deep.One\r\nCalc.Deep.Two\r\n", self.line_then_end(second))

    def test_the_history_defaults_below_home(self):
        terminal = Terminal(["--module", ARGS.sample], home=self.directory)
        self.addCleanup(terminal.close)
        terminal.expect(b"teluv> ")
        terminal.send("help\r")
        terminal.expect(b"teluv> ")
        terminal.send("\x04")
        self.assertEqual(terminal.finish()[1], 0)
        with open(os.path.join(self.directory, ".local", "state", "teluv", "history")) as kept:
            self.assertIn("help", kept.read())

    def test_an_unwritable_history_is_reported_once_and_the_console_goes_on(self):
        blocker = os.path.join(self.directory, "file")
        open(blocker, "w").close()
        terminal = self.console(env={"XDG_STATE_HOME": blocker})
        for _ in range(2):
            terminal.send("test.list Loose\r")
            terminal.expect(b"Loose\r\n\r\nteluv> ")
        terminal.send("quit\r")
        seen, status = terminal.finish()
        self.assertEqual(status, 0)
        # The terminal shows both streams; the complaint came once, before the prompt.
        self.assertEqual(terminal.before_prompt.count(b"history of this session is not kept"), 1)
        self.assertNotIn(b"history", seen)


class Modules(unittest.TestCase):
    def setUp(self):
        self.directory = tempfile.mkdtemp(prefix="teluv-modules-")
        self.addCleanup(shutil.rmtree, self.directory)

    def piped(self, arguments):
        console = Piped(arguments)
        self.addCleanup(console.close)
        return console

    def test_a_reloaded_module_runs_its_new_code(self):
        module = put_module(self.directory, "calc.so", "calc")
        console = self.piped(["--module", module, "--module", ARGS.sample])
        console.send("test.run Calc.Add")
        self.assertIn(b"    0 test(s) failed.\n", console.expect(b"failed.\n"))
        put_module(self.directory, "calc.so", "calc5")
        console.send("module.reload")
        console.send("test.run Calc.Add")
        run = masked(console.expect(b"Failed tests:\n        root.Calc.Add\n"))
        self.assertIn(b"Running: Calc.Add\nElapsed Time: <ticks> clock ticks.\n"
                      b"2 + 2 == 5 (4 vs 5)", run)
        # The other module came back too, and a named reload works the same way.
        console.send("module.reload calc.so")
        console.send("test.list Sample.Text")
        self.assertIn(b"Sample.Text.Upper\n", console.expect(b"Upper\n"))
        out, err, status = console.finish()
        self.assertEqual(err, b"")
        # The failed run after the reload still reached the exit status's observer.
        self.assertEqual(status, 1)

    def test_module_list_load_and_unload(self):
        first = put_module(self.directory, "first.so", "first")
        second = put_module(self.directory, "second.so", "second")
        os.utime(first, (1700000000, 1700000000))
        out, err, status = plain(["--module", first,
                                  "-c", "module.load " + second, "-c", "module.list",
                                  "-c", "module.unload first.so", "-c", "module.list",
                                  "-c", "test.list"], env={"TZ": "UTC"})
        modified = time.strftime("%Y-%m-%d %H:%M:%S",
                                 time.gmtime(os.stat(second).st_mtime)).encode()
        self.assertEqual(out, b"Modules, in load order:\n"
                         b"  " + first.encode() + b"  modified 2023-11-14 22:13:20\n"
                         b"  " + second.encode() + b"  modified " + modified + b"\n"
                         b"Modules, in load order:\n"
                         b"  " + second.encode() + b"  modified " + modified + b"\n"
                         b"Installed tests:\n----------------\n"
                         b"Second.Add\nSecond.Divide\nSecond.Deep.One\nSecond.Deep.Two\n\n")
        self.assertEqual((err, status), (b"", 0))

    def test_bad_module_commands_are_one_line_each_and_nothing_is_lost(self):
        text = os.path.join(self.directory, "notes.txt")
        with open(text, "w") as out:
            out.write("not a library\n")
        plain_library = prebuilt("NoTests")
        # Half of a module, as a linker that is still writing leaves it.
        truncated = os.path.join(self.directory, "truncated.so")
        with open(ARGS.sample, "rb") as whole, open(truncated, "wb") as half:
            half.write(whole.read()[:os.path.getsize(ARGS.sample) // 2])
        missing = os.path.join(self.directory, "missing.so")
        cases = [
            ("module.load " + missing, "cannot load module '%s': No such file or directory" % missing),
            ("module.load " + self.directory, "cannot load module '%s': it is a directory"
             % self.directory),
            ("module.load " + text, "cannot load module '%s': it is not an ELF file" % text),
            ("module.load " + truncated, "cannot load module '%s': it is incomplete" % truncated),
            ("module.load " + plain_library, "'%s' is not a test module: it registers no test"
             % plain_library),
            ("module.load " + ARGS.sample, "module '%s' is already loaded as '%s'"
             % (ARGS.sample, ARGS.sample)),
            ("module.unload nothing.so", "no module 'nothing.so' is loaded (module.list shows them)"),
            ("module.reload nothing.so", "no module 'nothing.so' is loaded (module.list shows them)"),
            ("module.load", "module.load needs the path of a module"),
        ]
        arguments = ["--module", ARGS.sample]
        for command, _ in cases:
            arguments += ["-c", command]
        out, err, status = plain(arguments + ["-c", "test.list Loose"])
        expected = "".join("teluv-console: %s failed: %s\n" % (command.split(" ")[0], message)
                           for command, message in cases)
        self.assertEqual(err.decode(), expected)
        self.assertEqual(out, b"Installed tests (Loose):\n------------------------\nLoose\n\n")
        self.assertEqual(status, 2)

    def test_a_module_that_cannot_leave_the_process_is_not_reloaded(self):
        nodelete = prebuilt("nodelete")
        unique = unique_module(self.directory)
        for module, reason in ((nodelete, "it is linked with -z nodelete"),
                               (unique, "it defines 1 STB_GNU_UNIQUE symbol(s), such as gCalls "
                                        "(build it with hidden visibility)")):
            with self.subTest(module=module):
                out, err, status = plain(["--module", module, "-c", "module.reload",
                                          "-c", "test.list"])
                self.assertEqual(err.decode(), "teluv-console: module.reload failed: module '%s' "
                                 "cannot be unloaded (%s): nothing was reloaded; restart the "
                                 "console to run its new code\n" % (module, reason))
                self.assertIn(b".One\n", out)
                self.assertEqual(status, 2)

    def test_static_initialisation_that_throws_or_aborts_is_named(self):
        throws = prebuilt("InitThrows")
        aborts = prebuilt("InitAborts")
        cases = [
            (["--module", throws], "module '%s' failed in its static initialisation: it threw: "
             "no database" % throws),
            (["--module", ARGS.sample, "-c", "module.load " + aborts],
             "module '%s' aborted in its static initialisation" % aborts),
        ]
        for arguments, message in cases:
            with self.subTest(arguments=arguments):
                out, err, status = plain(arguments + ["-c", "test.list"])
                err, status = without_loader_ignores(err, status)
                self.assertEqual(err.decode(), "teluv-console: %s\n" % message)
                self.assertEqual((out, status), (b"", 2))

    def test_a_module_without_tests_or_with_a_taken_path_is_warned_about(self):
        first = prebuilt("calc")
        second = prebuilt("calc5")
        empty = prebuilt("NoTests")
        out, err, status = plain(["--module", first, "--module", second, "--module", empty,
                                  "-c", "test.run Calc.Add"])
        self.assertEqual(err.decode(),
                         "teluv-console: warning: module '%s' registers 'Calc', which module "
                         "'%s' took first; this registration is dropped\n"
                         "teluv-console: warning: module '%s' registers no test\n"
                         % (second, first, empty))
        # The first registration's result, 2 + 2 == 4, and one run.
        self.assertIn(b"    1 test(s) were run.\n    0 test(s) failed.\n", out)
        self.assertEqual(status, 0)

    def test_a_warning_shows_the_control_bytes_of_a_path_escaped(self):
        first = prebuilt("EscFirst")
        second = prebuilt("EscSecond")
        _, err, _ = plain(["--module", first, "--module", second, "-c", "test.list"])
        self.assertEqual(err.decode(), "teluv-console: warning: module '%s' registers "
                         "'Esc\\x1B[2J', which module '%s' took first; this registration is "
                         "dropped\n"
                         # The suite holds no case, so the listing is warned about as well.
                         "teluv-console: warning: 'test.list' selects no test; no test is "
                         "installed\n" % (second, first))


class Watch(unittest.TestCase):
    def setUp(self):
        self.directory = tempfile.mkdtemp(prefix="teluv-watch-")
        self.addCleanup(shutil.rmtree, self.directory)
        self.module = put_module(self.directory, "calc.so", "calc")

    def test_a_rebuild_is_reloaded_and_the_last_run_repeated(self):
        console = Piped(["--watch", "--module", self.module, "-c", "test.list",
                         "-c", "test.run Calc.Add", "-c", "test.list Calc.Deep"])
        self.addCleanup(console.close)
        console.expect(b"Watching 1 module(s) for changes; Ctrl-C ends the watch.\n")

        put_module(self.directory, "calc.so", "calc5")
        changed = b"Changed: " + self.module.encode() + b"; reloading.\n"
        console.expect(changed)
        self.assertEqual(masked(console.expect(b"root.Calc.Add\n")),
                         b"Running tests (Calc.Add):\n-------------------------\n"
                         b"Running: Calc.Add\nElapsed Time: <ticks> clock ticks.\n"
                         b"2 + 2 == 5 (4 vs 5); file: " + os.path.join(ARGS.modules, "calc5.cpp").encode() +
                         b"; line: 5; function: Add\n\n\nTest Summary:\n    1 test(s) were run.\n"
                         b"    1 test(s) failed.\n    Failed tests:\n        root.Calc.Add\n")

        # A rebuild that cannot load: said so, nothing half-loaded, the watch goes on.
        put_module(self.directory, "calc.so", "MissingSymbol")
        console.expect(changed)
        error = console.expect(b"until the modules load again\n", stream="err")
        self.assertIn(b"teluv-console: module.reload failed: cannot load module '" +
                      self.module.encode() + b"': ", error)
        self.assertIn(b"undefined symbol", error)

        put_module(self.directory, "calc.so", "calc")
        console.expect(changed)
        self.assertIn(b"    0 test(s) failed.\n", console.expect(b"failed.\n"))

        console.process.send_signal(signal.SIGINT)
        out, err, status = console.finish()
        self.assertEqual(out, b"The watch ended.\n")
        self.assertEqual(err, b"")
        self.assertEqual(status, 2)  # the run that failed, and the reload that did

    def test_at_the_prompt_a_rebuild_reruns_and_ctrl_c_ends_the_watch_then_the_program(self):
        terminal = Terminal(["--watch", "--color=never", "--module", self.module],
                            home=self.directory)
        self.addCleanup(terminal.close)
        terminal.expect(b"Watching 1 module(s) for changes; Ctrl-C ends the watch.\r\n")
        terminal.expect(b"teluv> ")
        terminal.send("test.run Calc.Deep\r")
        terminal.expect(b"0 test(s) failed.\r\nteluv> ")
        terminal.send("test.li")  # typed, not yet ended, when the rebuild comes

        put_module(self.directory, "calc.so", "calc_three")
        terminal.expect(b"Changed: " + self.module.encode() + b"; reloading.\r\n")
        run = terminal.expect(b"3 test(s) were run.")
        self.assertIn(b"Running: Calc.Deep.Three", run)
        terminal.expect(b"teluv> test.li")

        # A module loaded at the prompt is watched from then on.
        other = put_module(self.directory, "other.so", "other")
        terminal.send("\x15module.load " + other + "\r")  # Ctrl-U: the line typed goes
        terminal.expect(b"teluv> ")
        put_module(self.directory, "other.so", "other5")
        terminal.expect(b"Changed: " + other.encode() + b"; reloading.\r\n")
        terminal.expect(b"3 test(s) were run.\r\n    0 test(s) failed.")  # the last run again
        terminal.expect(b"teluv> ")
        terminal.send("\x03")
        terminal.expect(b"The watch ended.\r\n")
        # Two in a row end the program.
        terminal.send("\x03\x03")
        _, status = terminal.finish()
        self.assertEqual(status, 0)

    def test_sigterm_ends_the_program_at_the_prompt_and_in_a_watch(self):
        # A CI job's timeout or a service manager sends SIGTERM: the console must end by it
        # wherever it waits, not only during a run.
        cases = [("prompt", []), ("prompt with --watch", ["--watch"])]
        for name, extra in cases:
            with self.subTest(name):
                terminal = Terminal(extra + ["--color=never", "--module", self.module],
                                    home=self.directory)
                self.addCleanup(terminal.close)
                terminal.expect(b"teluv> ")
                terminal.send("test.li")  # a line being typed does not hold it up
                terminal.expect(b"test.li")
                os.kill(terminal.pid, signal.SIGTERM)
                seen, status = terminal.finish()
                self.assertEqual(status, 128 + signal.SIGTERM)
                self.assertTrue(seen.endswith(b"\r\nteluv-console: stopped by signal 15 "
                                              b"(Terminated)\r\n"), seen)
        with self.subTest("piped, after -c commands"):
            console = Piped(["--watch", "--module", self.module, "-c", "test.list Calc.Deep"])
            self.addCleanup(console.close)
            console.expect(b"Watching 1 module(s) for changes; Ctrl-C ends the watch.\n")
            console.process.send_signal(signal.SIGTERM)
            out, err, status = console.finish()
            self.assertEqual(out, b"The watch ended.\n")
            self.assertEqual(err, b"teluv-console: stopped by signal 15 (Terminated)\n")
            self.assertEqual(status, 128 + signal.SIGTERM)


RED, GREEN, YELLOW, RESET = b"\x1b[31m", b"\x1b[32m", b"\x1b[33m", b"\x1b[0m"


class Colour(unittest.TestCase):
    def on_terminal(self, arguments, env=None):
        """Everything the console wrote to a terminal for `arguments`, line ends as sent."""
        terminal = Terminal(arguments, env=env)
        self.addCleanup(terminal.close)
        self.addCleanup(shutil.rmtree, terminal.home)
        seen, status = terminal.finish()
        return masked(seen.replace(b"\r\n", b"\n")), status

    def test_failures_red_and_a_clean_summary_green_on_a_terminal(self):
        seen, status = self.on_terminal(["--module", ARGS.sample, "-c", "test.run Sample.Math",
                                         "-c", "test.run Loose"])
        self.assertEqual(seen, b"Running tests (Sample.Math):\n----------------------------\n"
                         b"Running: Sample.Math.Add\nElapsed Time: <ticks> clock ticks.\n\n"
                         + RED + b"Running: Sample.Math.Div" + RESET + b"\n"
                         b"Elapsed Time: <ticks> clock ticks.\n"
                         + RED + b"b != 0; file: SampleTests; line: 42; function: Div" + RESET +
                         b"\n\n\nTest Summary:\n    2 test(s) were run.\n"
                         + RED + b"    1 test(s) failed." + RESET + b"\n"
                         b"    Failed tests:\n        root.Sample.Math.Div\n"
                         b"Running tests (Loose):\n----------------------\n"
                         b"Running: Loose\nElapsed Time: <ticks> clock ticks.\n\n\n"
                         + GREEN + b"Test Summary:" + RESET + b"\n"
                         + GREEN + b"    1 test(s) were run." + RESET + b"\n"
                         + GREEN + b"    0 test(s) failed." + RESET + b"\n")
        self.assertEqual(status, 1)

    def test_a_skipped_case_is_yellow_not_red(self):
        seen, status = self.on_terminal(["--module", prebuilt("Ends"), "-c", "test.run Ends.Skips"])
        self.assertEqual(seen, b"Running tests (Ends.Skips):\n---------------------------\n"
                         + YELLOW + b"Running: Ends.Skips" + RESET + b"\n"
                         b"Elapsed Time: <ticks> clock ticks.\n"
                         + YELLOW + b"Skipped: not here" + RESET + b"\n\n\n"
                         + GREEN + b"Test Summary:" + RESET + b"\n"
                         + GREEN + b"    1 test(s) were run." + RESET + b"\n"
                         + GREEN + b"    0 test(s) failed." + RESET + b"\n"
                         + YELLOW + b"    1 test(s) skipped." + RESET + b"\n")
        self.assertEqual(status, 0)

    def test_a_case_that_ends_the_process_is_named_in_red(self):
        # The "Running: " line waits for the case's end, which a crash or an exit never
        # reports to it.
        for case, end, expected in (("Aborts", b"Crashed: signal 6 (Aborted)\n", -6),
                                    ("Exits", RED + b"Exited with status 3" + RESET + b"\n", 1)):
            with self.subTest(case):
                seen, status = self.on_terminal(["--module", prebuilt("Ends"),
                                                 "-c", "test.run Ends." + case])
                self.assertIn(b"Running tests (Ends." + case.encode() + b"):\n"
                              + b"-" * (len(case) + 22) + b"\n"
                              + RED + b"Running: Ends." + case.encode() + RESET + b"\n" + end,
                              seen)
                self.assertEqual(status, expected)

    def test_no_colour_where_it_is_not_wanted(self):
        run = ["--module", ARGS.sample, "-c", "test.run Sample.Math"]
        cases = [("NO_COLOR on a terminal", lambda: self.on_terminal(run, env={"NO_COLOR": "1"})[0]),
                 ("--color=never on a terminal", lambda: self.on_terminal(["--color=never"] + run)[0]),
                 ("a pipe", lambda: plain(run)[0])]
        for name, output in cases:
            with self.subTest(name):
                text = output()
                self.assertIn(b"1 test(s) failed.", text)
                self.assertNotIn(b"\x1b", text)

    def test_a_pipe_gets_colour_only_when_always_is_asked_for(self):
        run = ["--module", ARGS.sample, "-c", "test.run Sample.Math"]
        self.assertEqual(masked(plain(run)[0]), masked(plain(["--color=never"] + run)[0]))
        self.assertIn(RED + b"    1 test(s) failed." + RESET, plain(["--color=always"] + run)[0])

    def test_a_supervised_run_is_coloured_as_an_in_process_one(self):
        run = ["--color=always", "--module", ARGS.sample, "-c", "test.run Sample.Math",
               "-c", "test.run Loose"]
        in_process = masked(plain(run)[0])
        self.assertIn(RED + b"Running: Sample.Math.Div" + RESET, in_process)
        self.assertIn(GREEN + b"Test Summary:" + RESET, in_process)
        for supervision in (["--jobs", "2"], ["--isolate"]):
            with self.subTest(" ".join(supervision)):
                self.assertEqual(masked(plain(supervision + run)[0]), in_process)

    def test_control_characters_are_escaped_on_a_terminal_only(self):
        run = ["--color=never", "--module", ARGS.hostile, "-c", "test.run Hostile.Messages"]
        seen, _ = self.on_terminal(run)
        self.assertIn(b"bell\\x07 esc\\x1B csi\\u{009B} nonchars", seen)
        self.assertIn(b"Running: Hostile.Messages.Odd<&>\"'\\x01\n", seen)
        self.assertIn(b"tab\there\\x0D", seen)
        self.assertNotIn(b"\x1b", seen)
        self.assertNotIn(b"\x07", seen)
        self.assertNotIn(b"\xc2\x9b", seen)
        piped = plain(run)[0]
        self.assertIn(b"bell\x07 esc\x1b csi\xc2\x9b nonchars", piped)


class Durations(unittest.TestCase):
    def test_the_slowest_cases_follow_the_summary_in_milliseconds(self):
        # Timing.Slow takes at least 30 ms: whatever the machine, it cannot be shown faster.
        module = prebuilt("Slow")
        out, err, status = plain(["--durations", "2", "--module", module, "-c", "test.run Timing"])
        self.assertEqual((err, status), (b"", 0))
        summary, _, table = out.partition(b"    0 test(s) failed.\n")
        self.assertIn(b"Test Summary:\n    3 test(s) were run.\n", summary)
        match = re.fullmatch(rb"Slowest 2 of 3 case\(s\):\n"
                             rb" +(\d+\.\d{3}) ms  Timing\.Slow\n"
                             rb" +(\d+\.\d{3}) ms  Timing\.Quick(er)?\n", table)
        self.assertIsNotNone(match, table)
        self.assertGreaterEqual(float(match.group(1)), 30.0)
        self.assertLessEqual(float(match.group(2)), float(match.group(1)))

    def test_the_count_must_be_a_number(self):
        for value in ("", "x", "-1", "2.5"):
            with self.subTest(value=value):
                out, err, status = plain(["--durations=" + value])
                self.assertEqual((out, status), (b"", 2))
                self.assertEqual(err, b"teluv-console: --durations needs a number of cases, not '"
                                 + value.encode() + b"' (see teluv-console --help)\n")


class Input(unittest.TestCase):
    def test_piped_input_keeps_todays_bytes(self):
        out, err, status = plain(["--module", ARGS.sample], stdin=b"test.list Loose\n")
        self.assertEqual(out, b"Installed tests (Loose):\n------------------------\nLoose\n\n")
        self.assertEqual((err, status), (b"", 0))

    def test_standard_input_that_cannot_be_read_is_an_error(self):
        directory = tempfile.mkdtemp(prefix="teluv-input-")
        self.addCleanup(shutil.rmtree, directory)
        cases = [
            ("a directory", lambda: os.open(directory, os.O_RDONLY),
             b"standard input is a directory, not commands"),
            ("a file open for writing only",
             lambda: os.open(os.path.join(directory, "commands"), os.O_WRONLY | os.O_CREAT, 0o600),
             b"cannot read standard input: it is open for writing only"),
        ]
        for name, open_input, message in cases:
            with self.subTest(name):
                stdin = open_input()
                try:
                    done = subprocess.run([ARGS.console, "--module", ARGS.sample], stdin=stdin,
                                          capture_output=True, timeout=120)
                finally:
                    os.close(stdin)
                self.assertEqual(done.stdout, b"")
                self.assertEqual(done.stderr, b"teluv-console: " + message + b"\n")
                self.assertEqual(done.returncode, 2)


def main(tests=None):
    """Runs the group of `tests` (a module; this one by default) named on the command line."""
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--console", required=True)
    parser.add_argument("--sample", required=True)
    parser.add_argument("--hostile", required=True)
    parser.add_argument("--modules", required=True)
    parser.add_argument("--unique")
    parser.add_argument("--include", action="append", default=[])
    parser.add_argument("--library", required=True)
    parser.add_argument("--source", default=os.path.dirname(os.path.abspath(__file__)))
    parser.add_argument("--tsan", action="store_true")
    parser.add_argument("group")
    ARGS = parser.parse_args()
    suite = unittest.defaultTestLoader.loadTestsFromName(ARGS.group, tests or sys.modules[__name__])
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    sys.exit(0 if result.wasSuccessful() else 1)


if __name__ == "__main__":
    main()
