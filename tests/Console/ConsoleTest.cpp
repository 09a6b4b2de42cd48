// teluv-console as a user runs it: arguments, standard input, standard output, standard
// error and exit status.
#include "Support/Process.h"
#include "Support/Transcript.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace
{

using TeluvTesting::ProcessResult;
using TeluvTesting::RunProcess;
using TeluvTesting::WithTicksMasked;
using Arguments = std::vector<std::string>;

// Runs the built console once with these arguments. `input` becomes its standard input, from which
// it reads its commands when no -c is given.
ProcessResult Console(Arguments arguments, const std::string& input = {})
{
    return RunProcess(TELUV_CONSOLE, arguments, input);
}

// Puts the module before the commands, so that it is installed when the first of them runs: {"-c",
// "test.list"} becomes {"--module", <sample>, "-c", "test.list"}.
Arguments WithSample(Arguments commands)
{
    Arguments arguments{"--module", TELUV_SAMPLE_MODULE};
    arguments.insert(arguments.end(), commands.begin(), commands.end());
    return arguments;
}

TEST(ConsoleListing, ListsEveryInstalledCaseUnderTheHeading)
{
    const ProcessResult result = Console(WithSample({"-c", "test.list"}));
    // Compared whole, blank line included. The rule under the heading is as long as the heading:
    // 16 characters, 16 dashes.
    EXPECT_EQ(result.out, R"(Installed tests:
----------------
Loose
Sample.Math.Add
Sample.Math.Div
Sample.Text.Upper

)");
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exitStatus, 0);
}

TEST(ConsoleListing, ThePathIsShownInTheHeadingAsTyped)
{
    // Typed in lower case, the path still selects Sample.Math, while the heading repeats the typed
    // spelling.
    const ProcessResult result = Console(WithSample({"-c", "test.list sample.math"}));
    EXPECT_EQ(result.out, R"(Installed tests (sample.math):
------------------------------
Sample.Math.Add
Sample.Math.Div

)");
    EXPECT_EQ(result.exitStatus, 0);
}

TEST(ConsoleRun, AFailedCheckIsReportedAndTheExitStatusIsOne)
{
    const ProcessResult result = Console(WithSample({"-c", "test.run Sample"}));
    // Elapsed times differ from run to run, so they are masked before the rest of the transcript
    // is compared exactly.
    EXPECT_EQ(WithTicksMasked(result.out), R"(Running tests (Sample):
-----------------------
Running: Sample.Math.Add
Elapsed Time: <ticks> clock ticks.

Running: Sample.Math.Div
Elapsed Time: <ticks> clock ticks.
b != 0; file: SampleTests; line: 42; function: Div

Running: Sample.Text.Upper
Elapsed Time: <ticks> clock ticks.


Test Summary:
    3 test(s) were run.
    1 test(s) failed.
    Failed tests:
        root.Sample.Math.Div
)");
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exitStatus, 1);
}

TEST(ConsoleRun, APassingRunExitsWithZero)
{
    // Two commands in one invocation: each has its own heading and summary, and the second count
    // starts again, at 1 and not 2.
    const ProcessResult result =
        Console(WithSample({"-c", "test.run Sample.Text", "-c", "test.run Loose"}));
    EXPECT_EQ(WithTicksMasked(result.out), R"(Running tests (Sample.Text):
----------------------------
Running: Sample.Text.Upper
Elapsed Time: <ticks> clock ticks.


Test Summary:
    1 test(s) were run.
    0 test(s) failed.
Running tests (Loose):
----------------------
Running: Loose
Elapsed Time: <ticks> clock ticks.


Test Summary:
    1 test(s) were run.
    0 test(s) failed.
)");
    EXPECT_EQ(result.exitStatus, 0);
}

TEST(ConsoleRun, ATestErrorEndsTheRun)
{
    // Both modules are loaded, but the path selects the cases of one. The case that throws counts
    // as run and as failed: 2 run, 1 failed.
    const ProcessResult result = Console(
        {"--module", TELUV_STOP_MODULE, "--module", TELUV_SAMPLE_MODULE, "-c", "test.run stop"});
    EXPECT_EQ(WithTicksMasked(result.out), R"(Running tests (stop):
---------------------
Running: Stop.First
Elapsed Time: <ticks> clock ticks.

Running: Stop.Halt
Elapsed Time: <ticks> clock ticks.
class TestError!

Test sequence terminated!

Test Summary:
    2 test(s) were run.
    1 test(s) failed.
    Failed tests:
        root.Stop.Halt
)");
    EXPECT_EQ(result.exitStatus, 1);
}

TEST(ConsoleRun, ARunBeforeAnyModuleShowsAnEmptySummary)
{
    // No module, so no case line and no ticks to mask. A run of nothing is no failure: the status
    // stays 0.
    const ProcessResult result = Console({"-c", "test.run"});
    EXPECT_EQ(result.out, R"(Running tests:
--------------

Test Summary:
    0 test(s) were run.
    0 test(s) failed.
)");
    EXPECT_EQ(result.exitStatus, 0);
}

TEST(ConsoleLines, StandardInputIsReadLineByLineUntilQuit)
{
    // Without -c the commands come from standard input. The empty line gives no output, and quit
    // stops the reading before the last test.list, which would add a third listing.
    const ProcessResult result =
        Console(WithSample({}), "test.list Loose\n\ntest.list Sample.Text\nquit\ntest.list\n");
    EXPECT_EQ(result.out, R"(Installed tests (Loose):
------------------------
Loose

Installed tests (Sample.Text):
------------------------------
Sample.Text.Upper

)");
    EXPECT_EQ(result.exitStatus, 0);
}

TEST(ConsoleLines, TheArgumentTextIsPassedOnUnchanged)
{
    // Two spaces: the path is " Loose", which selects nothing.
    const ProcessResult result = Console(WithSample({"-c", "test.list  Loose"}));
    // The first space ends the command's name and the second belongs to the path, so the heading
    // has 25 characters with it.
    EXPECT_EQ(result.out, "Installed tests ( Loose):\n-------------------------\n\n");
}

TEST(ConsoleLines, UTF8InAndOutWithInvalidBytesReplaced)
{
    // C3 A9 is a valid sequence and stays as it is, while FF can't occur in UTF-8 and comes back
    // as EF BF BD. Counted in bytes the heading would be 27 long, not 24.
    const ProcessResult result = Console(WithSample({"-c", "test.list caf\xC3\xA9\xFF"}));
    // "café" and U+FFFD: 5 code units of path, 24 in the heading, so 24 dashes.
    EXPECT_EQ(result.out,
              "Installed tests (caf\xC3\xA9\xEF\xBF\xBD):\n" + std::string(24, '-') + "\n\n");
    EXPECT_EQ(result.exitStatus, 0);
}

TEST(ConsoleLines, HelpListsTheCommandsWithTheirHelpTexts)
{
    // Needs no module. The text is compared whole, so a command added or a help text reworded has
    // to be changed here too.
    const ProcessResult result = Console({"-c", "help"});
    EXPECT_EQ(result.out, R"(Commands:
  history.show [<path>] - shows the recorded runs of the cases at or below the path.
  test.list <test path> - lists all registered tests starting at the specified path.
  test.run <test path> - runs the test and all sub tests at the specified path.
  module.list - lists the loaded modules in load order, with path and modification time.
  module.load <path> - loads a test module and installs its tests.
  module.unload <path|name> - unloads a module; the test world is built again without it.
  module.reload [<path|name>] - builds the test world again from the modules' files.
  help - lists the console's commands.
  quit - stops reading commands.
)");
    EXPECT_EQ(result.exitStatus, 0);
}

TEST(ConsoleErrors, AnUnknownCommandIsNamedOnStandardErrorAndTheRestStillRuns)
{
    // The status remembers the error: it is 2 although the last command succeeded.
    const ProcessResult result =
        Console(WithSample({"-c", "test.walk x", "-c", "test.list Loose"}));
    EXPECT_EQ(result.err,
              "teluv-console: unknown command 'test.walk'; type help for the commands\n");
    EXPECT_EQ(result.out, "Installed tests (Loose):\n------------------------\nLoose\n\n");
    EXPECT_EQ(result.exitStatus, 2);
}

TEST(ConsoleErrors, AModuleThatCannotBeLoadedIsNamedWithTheLoadersReason)
{
    // Unlike an unknown command, a module that fails to load keeps the commands after it from
    // running: standard output stays empty.
    const ProcessResult result =
        Console({"--module", "/nonexistent/libnothing.so", "-c", "test.list"});
    EXPECT_EQ(result.out, "");
    // rfind with position 0 matches at the start only, so this is a prefix check; what follows the
    // prefix is the loader's own wording.
    EXPECT_EQ(
        result.err.rfind("teluv-console: cannot load module '/nonexistent/libnothing.so': ", 0), 0u)
        << result.err;
    EXPECT_NE(result.err.find("No such file or directory"), std::string::npos) << result.err;
    EXPECT_EQ(result.exitStatus, 2);
}

TEST(ConsoleErrors, UsageErrorsExitWithTwo)
{
    // An option that does not exist, then two options that lack their value.
    for (const Arguments& arguments :
         {Arguments{"--bogus"}, Arguments{"-c"}, Arguments{"--module"}})
    {
        const ProcessResult result = Console(arguments);
        EXPECT_EQ(result.exitStatus, 2) << arguments[0];
        EXPECT_NE(result.err.find("see teluv-console --help"), std::string::npos) << result.err;
        EXPECT_EQ(result.out, "");
    }
}

TEST(ConsoleOptions, HelpAndVersion)
{
    const ProcessResult help = Console({"--help"});
    EXPECT_EQ(help.exitStatus, 0);
    EXPECT_EQ(help.out.rfind("Usage: teluv-console [--module PATH]... [-c COMMAND]...", 0), 0u);
    const ProcessResult version = Console({"--version"});
    EXPECT_EQ(version.exitStatus, 0);
    // Just the prefix is compared, so a new version number leaves the test as it is.
    EXPECT_EQ(version.out.rfind("teluv-console ", 0), 0u);
}

TEST(ConsoleOutput, AReaderThatGoesAwayEndsTheProgramQuietly)
{
    // The console writes into a pipe whose reader has already gone: the first write fails.
    int ends[2];
    // The read end is closed before the fork, so neither process holds it. Were one still open,
    // the writes would go into the pipe's buffer and succeed.
    ASSERT_EQ(::pipe(ends), 0);
    ::close(ends[0]);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        ::dup2(ends[1], STDOUT_FILENO);
        // Standard error is dropped. SIGPIPE goes back to its default, since an ignored signal
        // would stay ignored across exec: a console that did nothing about it would be killed, and
        // the WIFEXITED check would fail.
        const int devNull = ::open("/dev/null", O_WRONLY);
        ::dup2(devNull, STDERR_FILENO);
        ::signal(SIGPIPE, SIG_DFL);
        ::execl(TELUV_CONSOLE, TELUV_CONSOLE, "--module", TELUV_SAMPLE_MODULE, "-c", "test.run",
                "-c", "test.run", static_cast<char*>(nullptr));
        // Reached only when exec fails. _exit leaves the forked copy of GoogleTest without running
        // its exit handlers, and 127 can't be taken for the expected 3.
        _exit(127);
    }
    ::close(ends[1]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 3);
}

TEST(ConsoleOutput, AFullDiskIsReportedOnStandardError)
{
    int errors[2];
    ASSERT_EQ(::pipe(errors), 0);
    const pid_t console = ::fork();
    ASSERT_GE(console, 0);
    if (console == 0)
    {
        // /dev/full opens normally and fails each write with ENOSPC, whose text ends the expected
        // message.
        const int full = ::open("/dev/full", O_WRONLY);
        ::dup2(full, STDOUT_FILENO);
        ::dup2(errors[1], STDERR_FILENO);
        ::execl(TELUV_CONSOLE, TELUV_CONSOLE, "--module", TELUV_SAMPLE_MODULE, "-c", "test.run",
                static_cast<char*>(nullptr));
        _exit(127);
    }
    ::close(errors[1]);
    std::string err;
    char buffer[4096];
    // Reads until every write end is closed: the parent's just above, the console's when it exits.
    // Waiting for the child first could block both, should it fill the pipe.
    for (ssize_t count; (count = ::read(errors[0], buffer, sizeof buffer)) > 0;)
    {
        err.append(buffer, static_cast<std::size_t>(count));
    }
    ::close(errors[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(console, &status, 0), console);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 3);
    EXPECT_EQ(err, "teluv-console: cannot write to standard output: No space left on device\n");
}

} // namespace
