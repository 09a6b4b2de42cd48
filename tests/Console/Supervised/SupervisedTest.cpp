// Supervised runs of teluv-console, as a user runs them: the transcript against the
// in-process run, faults that the run survives, signals, load failures and bad options.
#include "Launch.h"
#include "Support/Process.h"
#include "Support/TemporaryDirectory.h"
#include "Support/Transcript.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fcntl.h>
#include <fstream>
#include <regex>
#include <string>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace
{

using Arguments = std::vector<std::string>;
using SupervisedTesting::Finished;
using SupervisedTesting::Launched;
using TeluvTesting::TemporaryDirectory;
using TeluvTesting::WithTicksMasked;

using SupervisedTesting::Console;
using SupervisedTesting::FaultEnvironment;

// Starts the console as a child process on modules of test trees and checks its transcript,
// standard error, exit status and JUnit report. Supervised modes are compared either with a run
// that has no such option or with a fixed text, after the tick counts are masked. Tests that need
// only the result call Console. Those that signal the process, feed it commands or change files
// midway use Launched: they wait for known output or a pid file, act, and then call Finish. Pid
// files in a temporary directory let them check that no worker or stray process is left.
Arguments Concat(Arguments first, const Arguments& second)
{
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// Puts the modules before the commands that use them. An empty path becomes a plain test.run,
// which runs everything: module m with the paths "" and "Arithmetic" gives --module m -c
// "test.run" -c "test.run Arithmetic", two runs in one console.
Arguments Runs(const Arguments& modules, const std::vector<std::string>& paths)
{
    Arguments arguments;
    for (const std::string& module : modules)
    {
        arguments.insert(arguments.end(), {"--module", module});
    }
    for (const std::string& path : paths)
    {
        arguments.insert(arguments.end(), {"-c", path.empty() ? "test.run" : "test.run " + path});
    }
    return arguments;
}

// The state letter of /proc/<pid>/stat: 'T' stopped, 'S' sleeping, 'Z' a zombie...; 0 when
// unreadable.
char State(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The process name stands in parentheses and may itself hold spaces or ')', so the last ')' is
    // the one that ends it. In "42 (a) b) S 1" that is at index 8, and the state letter follows
    // one space later, at index 10.
    const std::size_t close = text.rfind(')');
    // The npos test comes first, so an empty read never gets as far as the addition; a text cut
    // off right after the ')' fails the size test and gives 0 too.
    return close == std::string::npos || close + 2 >= text.size() ? 0 : text[close + 2];
}

// Signal 0 delivers nothing and only asks whether the pid exists and may be signalled. The state
// is needed as well, because a zombie still answers that call.
bool Alive(pid_t pid)
{
    // A zombie that nobody reaps is dead for this purpose.
    return ::kill(pid, 0) == 0 && State(pid) != 'Z';
}

// Polls until `condition` holds; false when it still does not after 60 s.
template <class Condition>
bool WaitUntil(Condition condition)
{
    // 6000 sleeps of 10 ms make up the 60 s; the time the condition itself takes comes on top. The
    // poll has no descriptors and serves only as the sleep.
    for (int k = 0; k < 6000 && !condition(); ++k)
    {
        ::poll(nullptr, 0, 10);
    }
    // Asked once more so that a change during the last sleep still counts. On success the
    // condition is therefore called twice, and it must be free of side effects and stay true once
    // it is.
    return condition();
}

// Waits until the process is gone (a SIGKILL is not instant).
bool Gone(pid_t pid)
{
    return WaitUntil([pid] { return !Alive(pid); });
}

// Waits until the process is stopped, or until it runs again.
bool WaitUntilStopped(pid_t pid, bool stopped)
{
    // With stopped false any letter but 'T' will do, and so will the 0 of a process that no longer
    // exists: it shows that the process is not stopped, not that it lives.
    return WaitUntil([pid, stopped] { return (State(pid) == 'T') == stopped; });
}

// ---------------------------------------------------------------------------------------
// The transcript: every mode writes what the in-process run writes, ticks aside.

struct TranscriptCase
{
    // Becomes part of the registered test name, so it must be unique in the table and hold only
    // letters, digits and underscores.
    const char* name;
    Arguments modules;
    // One test.run for each entry, in this order and all in the same console; an empty entry runs
    // everything.
    std::vector<std::string> paths;
};

// Each row is a tree or a selection whose transcript must not depend on the mode. The last row
// exists only in builds that define the arithmetic example's path, and these must define the
// storage example's path too.
std::vector<TranscriptCase> TranscriptCases()
{
    std::vector<TranscriptCase> cases = {
        {"Pass", {TELUV_TREES_MODULE}, {"Pass"}},
        {"Failure", {TELUV_TREES_MODULE}, {"Failure"}},
        {"Error", {TELUV_TREES_MODULE}, {"Error"}},
        {"LibraryException", {TELUV_TREES_MODULE}, {"LibraryException"}},
        {"UnknownException", {TELUV_TREES_MODULE}, {"Unknown"}},
        {"Nesting", {TELUV_TREES_MODULE}, {"Nesting"}},
        {"Unselected", {TELUV_TREES_MODULE}, {"Unselected.Math.Add", "Unselected.Math", "nothing"}},
        {"Duplicates", {TELUV_TREES_MODULE}, {"Duplicates"}},
        {"EverythingInOneTree", {TELUV_TREES_MODULE}, {""}},
        {"SeveralRuns", {TELUV_TREES_MODULE}, {"Failure", "Error", "Pass"}},
        {"SkippedAndDisabled", {TELUV_TREES_MODULE}, {"Outcomes"}},
#ifdef TELUV_EXAMPLE_ARITHMETIC
        {"Examples", {TELUV_EXAMPLE_ARITHMETIC, TELUV_EXAMPLE_STORAGE}, {"", "Arithmetic"}},
#endif
    };
    return cases;
}

// Names, not bytes, in the registered test names.
void PrintTo(const TranscriptCase& row, std::ostream* out)
{
    *out << row.name;
}

class TranscriptTest : public ::testing::TestWithParam<TranscriptCase>
{
};

// The reference comes from the same arguments without a mode, so this proves that the modes agree
// with each other, not that the wording is right. The fixed transcripts in the tests below pin the
// wording.
TEST_P(TranscriptTest, EveryModeWritesTheInProcessTranscript)
{
    const TranscriptCase& row = GetParam();
    const Finished inProcess = Console(Runs(row.modules, row.paths));
    // Two empty transcripts would compare equal, so a reference run that wrote nothing has to end
    // the test here.
    ASSERT_NE(inProcess.out, "");
    for (const Arguments& mode :
         {Arguments{"--jobs", "1"}, Arguments{"--jobs", "3"}, Arguments{"-j", "auto"},
          Arguments{"--isolate"}, Arguments{"--isolate", "--jobs", "3"}})
    {
        SCOPED_TRACE(mode.back());
        const Finished supervised = Console(Concat(mode, Runs(row.modules, row.paths)));
        // Elapsed ticks differ from run to run, so both sides are masked. Standard error and the
        // status are compared as they are: a supervised run may not add messages of its own.
        EXPECT_EQ(WithTicksMasked(supervised.out), WithTicksMasked(inProcess.out));
        EXPECT_EQ(supervised.err, inProcess.err);
        EXPECT_EQ(supervised.exitStatus, inProcess.exitStatus);
    }
}

INSTANTIATE_TEST_SUITE_P(Trees, TranscriptTest, ::testing::ValuesIn(TranscriptCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SupervisedInput, RunsFromStandardInputAreSupervisedAndListsAreNot)
{
    // The listing comes before the two runs in one script, so the outputs agree only if what the
    // console writes itself and what it gathers from workers come out in the order of the
    // commands.
    const std::string script = "test.list Nesting\ntest.run Error\ntest.run Nesting\n";
    const Arguments modules = {"--module", TELUV_TREES_MODULE};
    // No -c is given here: the commands arrive on standard input, which is the path this test is
    // about.
    const Finished inProcess = Console(modules, {}, script);
    const Finished supervised = Console(Concat({"--jobs", "2"}, modules), {}, script);
    EXPECT_EQ(WithTicksMasked(supervised.out), WithTicksMasked(inProcess.out));
    // 1 says that cases failed. Refused options and modules that cannot be loaded end with 2 in
    // the tests below.
    EXPECT_EQ(supervised.exitStatus, 1);
}

// The shape of the in-process transcript that the table above compares against, for the
// duplicates: a name run twice shows the logs of both its runs the second time.
TEST(SupervisedTranscript, ADuplicateNameShowsItsEarlierLogAsInProcess)
{
    // With two jobs the two runs of Twice need not happen in the same worker, yet the second entry
    // must still show both logs. The summary counts runs and not names: 5 runs, 2 failures, and
    // the same path listed twice.
    const Finished result = Console(Concat({"--jobs", "2"}, Runs({TELUV_TREES_MODULE}, {"Duplicates"})));
    EXPECT_EQ(WithTicksMasked(result.out), R"(Running tests (Duplicates):
---------------------------
Running: Duplicates.Twice
Elapsed Time: <ticks> clock ticks.
1 == 2; file: Trees; line: 7; function: Fail

Running: Duplicates.Between
Elapsed Time: <ticks> clock ticks.

Running: Duplicates.Twice
Elapsed Time: <ticks> clock ticks.
1 == 2; file: Trees; line: 7; function: Fail
Elapsed Time: <ticks> clock ticks.
1 == 2; file: Trees; line: 7; function: Fail

Running: Duplicates.Both
Elapsed Time: <ticks> clock ticks.

Running: Duplicates.Both
Elapsed Time: <ticks> clock ticks.
Elapsed Time: <ticks> clock ticks.


Test Summary:
    5 test(s) were run.
    2 test(s) failed.
    Failed tests:
        root.Duplicates.Twice
        root.Duplicates.Twice
)");
}

// ---------------------------------------------------------------------------------------
// Faults: the case fails, the run goes on, the summary counts it.

const char* const kFaultTranscript = R"(Running tests (Faults):
-----------------------
Running: Faults.Segfault
Elapsed Time: <ticks> clock ticks.
Crashed: signal 11 (Segmentation fault)

Running: Faults.AfterSegfault
Elapsed Time: <ticks> clock ticks.

Running: Faults.Abort
Elapsed Time: <ticks> clock ticks.
Crashed: signal 6 (Aborted)

Running: Faults.AfterAbort
Elapsed Time: <ticks> clock ticks.

Running: Faults.Exit3
Elapsed Time: <ticks> clock ticks.
Exited with status 3

Running: Faults.AfterExit3
Elapsed Time: <ticks> clock ticks.

Running: Faults.ThreadExit
Elapsed Time: <ticks> clock ticks.
Exited with status 0

Running: Faults.AfterThreadExit
Elapsed Time: <ticks> clock ticks.

Running: Faults.StackOverflow
Elapsed Time: <ticks> clock ticks.
Crashed: signal 11 (Segmentation fault)

Running: Faults.AfterStackOverflow
Elapsed Time: <ticks> clock ticks.

Running: Faults.Other.Hang
Elapsed Time: <ticks> clock ticks.
Timed out after 2.5 s

Running: Faults.Other.Flood
<1048576 bytes of x>Elapsed Time: <ticks> clock ticks.
Output truncated: kept the first 1048576 of 104857600 bytes written to standard output

Running: Faults.Other.Speaks
to standard output
Elapsed Time: <ticks> clock ticks.

Running: Faults.Other.Leaks
Elapsed Time: <ticks> clock ticks.
Leaked a process holding its output

Running: Faults.Other.LeaksQuietly
Elapsed Time: <ticks> clock ticks.
Leaked a process

Running: Faults.Other.Last
Elapsed Time: <ticks> clock ticks.


Test Summary:
    16 test(s) were run.
    6 test(s) failed.
    Failed tests:
        root.Faults.Segfault
        root.Faults.Abort
        root.Faults.Exit3
        root.Faults.ThreadExit
        root.Faults.StackOverflow
        root.Faults.Other.Hang
)";

class FaultTest : public ::testing::TestWithParam<Arguments>
{
};

// The tree puts a plain case after each crash or exit, and its pass shows that the run went on
// with a working process. Of the 16 cases 6 fail: the five that end their process and the one that
// hangs. Truncated output and leaked processes are noted in the log, but their cases still pass.
TEST_P(FaultTest, EveryFaultFailsItsCaseAndTheRunGoesOn)
{
    TemporaryDirectory directory;
    std::vector<std::string> environment = FaultEnvironment();
    environment.push_back("TELUV_FAULTS_DIR=" + directory.Path());
    // A timeout far above what any other case needs, even under a sanitizer on a busy
    // machine: only the hang reaches it.
    const Arguments arguments =
        Concat(Concat(GetParam(), {"--timeout", "2.5", "--junit", directory / "report.xml"}),
               Runs({TELUV_FAULTS_MODULE}, {"Faults"}));
    const Finished result = Console(arguments, environment);

    // 1048576 bytes are 1 MiB, the part that is kept of the 100 MiB the case writes. Swapping it
    // for a short marker keeps the expected text readable and a failed comparison from printing a
    // megabyte.
    const std::string flood(1048576, 'x');
    std::string out = WithTicksMasked(result.out);
    const std::size_t found = out.find(flood);
    // replace throws std::out_of_range when it is given npos, so the search must have succeeded
    // before the next line.
    ASSERT_NE(found, std::string::npos);
    out.replace(found, flood.size(), "<1048576 bytes of x>");
    EXPECT_EQ(out, kFaultTranscript);
    // What a case writes to standard error comes out on the console's own standard error and not
    // in the transcript, which holds only the line meant for standard output.
    EXPECT_EQ(result.err, "to standard error\n");
    EXPECT_EQ(result.exitStatus, 1);

    // The stray process went with its worker.
    std::ifstream leak(directory / "leak.pid");
    pid_t leaked = 0;
    // The pid has to be read before it is used: with 0, kill would address this process's own
    // group, which exists, and the wait below would run its full 60 s.
    ASSERT_TRUE(leak >> leaked);
    EXPECT_TRUE(Gone(leaked));

    std::ifstream file(directory / "report.xml");
    const std::string report((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // The report must count the same 16 cases as the summary; beyond that only one crash and the
    // timeout are looked up, in the words of the transcript.
    EXPECT_NE(report.find("tests=\"16\""), std::string::npos) << report;
    EXPECT_NE(report.find("Crashed: signal 11 (Segmentation fault)"), std::string::npos);
    EXPECT_NE(report.find("Timed out after 2.5 s"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Modes, FaultTest,
                         ::testing::Values(Arguments{"--jobs", "3"},
                                           Arguments{"--isolate", "--jobs", "3"}, Arguments{"-j", "1"}),
                         [](const auto& info)
                         {
                             // Test names allow only letters, digits and underscores, so
                             // everything else becomes '_'. The arguments are joined without a
                             // separator: --isolate --jobs 3 gives __isolate__jobs3, and -j 1
                             // gives _j1.
                             std::string name;
                             for (const std::string& argument : info.param)
                             {
                                 for (const char c : argument)
                                 {
                                     // The cast is needed because isalnum is undefined for
                                     // negative values, which a plain char can hold.
                                     name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                                 }
                             }
                             return name;
                         });

TEST(SupervisedRetries, AFlakyCasePassesOnALaterAttemptAndIsCounted)
{
    TemporaryDirectory directory;
    // Two retries allow three attempts, hence "attempt 2 of 3". A case that passes on a later
    // attempt counts as flaky and not as failed. One that fails all three times is counted and
    // listed once, with the log of a single attempt.
    const Finished result =
        Console(Concat({"--jobs", "2", "--retries", "2"}, Runs({TELUV_FAULTS_MODULE}, {"Retry"})),
                {"TELUV_FAULTS_DIR=" + directory.Path()});
    EXPECT_EQ(WithTicksMasked(result.out), R"(Running tests (Retry):
----------------------
Running: Retry.Flaky
Elapsed Time: <ticks> clock ticks.
Passed on attempt 2 of 3 (flaky)

Running: Retry.AlwaysFails
Elapsed Time: <ticks> clock ticks.
every attempt; file: Faults; line: 2; function: AlwaysFails

Running: Retry.Steady
Elapsed Time: <ticks> clock ticks.


Test Summary:
    3 test(s) were run.
    1 test(s) failed.
    1 test(s) were flaky.
    Failed tests:
        root.Retry.AlwaysFails
)");
    EXPECT_EQ(result.exitStatus, 1);
}

TEST(SupervisedRetries, WithoutFlakyCasesTheSummaryHasNoFlakyLine)
{
    // One case fails on both of its attempts and the other passes on its first, so a retry does
    // take place although nothing is flaky. The summary must then leave the line out and not say
    // that 0 were flaky.
    const Finished result = Console(
        Concat({"--retries", "1"}, Runs({TELUV_FAULTS_MODULE}, {"Retry.AlwaysFails", "Retry.Steady"})));
    EXPECT_EQ(result.out.find("flaky"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("1 test(s) failed."), std::string::npos);
}

// The first worker's batch holds a case that waits for the next one; only a worker that
// takes the unclaimed tail of that batch lets it pass.
TEST(SupervisedBatches, AnIdleWorkerTakesTheTailOfABusyWorkersBatch)
{
    TemporaryDirectory directory;
    // Two jobs are the fewest that can show this: one worker sits in the waiting case while the
    // other must come for the cases behind it. The summary alone is enough to judge by, since all
    // 8 pass only if the tail moved.
    const Finished result = Console(Concat({"--jobs", "2"}, Runs({TELUV_FAULTS_MODULE}, {"Steal"})),
                                    {"TELUV_FAULTS_DIR=" + directory.Path()});
    EXPECT_NE(result.out.find("    8 test(s) were run.\n    0 test(s) failed.\n"),
              std::string::npos)
        << result.out;
    EXPECT_EQ(result.exitStatus, 0);
}

// ---------------------------------------------------------------------------------------
// Signals, load failures, options.

class SignalTest : public ::testing::TestWithParam<int>
{
};

TEST_P(SignalTest, StopsTheRunWritesWhatFinishedAndLeavesNoProcess)
{
    const int signal = GetParam();
    TemporaryDirectory directory;
    std::vector<std::string> environment = FaultEnvironment();
    environment.push_back("TELUV_FAULTS_DIR=" + directory.Path());
    Launched console(TELUV_CONSOLE,
                     Concat({"--jobs", "2", "--junit", directory / "report.xml"},
                            Runs({TELUV_FAULTS_MODULE}, {"Stop"})),
                     environment);
    // Both waits are needed before the signal. The first shows that Quick has finished and been
    // written, the second that Hang is running. A signal sent sooner could leave either case
    // unfinished or not started, and the exact transcript below would not hold.
    ASSERT_TRUE(console.WaitForOutput("Running: Stop.Quick\n"));
    ASSERT_TRUE(SupervisedTesting::WaitForFile(directory / "hang.pid"));
    std::ifstream ids(directory / "hang.pid");
    pid_t worker = 0;
    pid_t group = 0;
    // The file holds the worker's pid and its process group. They are read while the case runs, so
    // that both can be looked for once the console has ended.
    ASSERT_TRUE(ids >> worker >> group);
    ASSERT_EQ(::kill(console.Pid(), signal), 0);
    const Finished result = console.Finish();

    // The console exits normally with the status a shell gives for a death by signal: 15 for
    // SIGTERM makes 143. Had the signal killed it outright, exitStatus would be -1.
    EXPECT_EQ(result.exitStatus, 128 + signal);
    // The case running then is recorded, cut short.
    EXPECT_EQ(WithTicksMasked(result.out), R"(Running tests (Stop):
---------------------
Running: Stop.Quick
Elapsed Time: <ticks> clock ticks.

Running: Stop.Hang
Elapsed Time: <ticks> clock ticks.
Interrupted by signal )" + std::to_string(signal) + " (" + ::sigdescr_np(signal) + R"()


Test Summary:
    2 test(s) were run.
    1 test(s) failed.
    Failed tests:
        root.Stop.Hang
)");
    // The interrupted case counts as run and failed, so with Quick done and Hang cut short, 0 of
    // the 2 are left over.
    EXPECT_EQ(result.err, "teluv-console: stopped by signal " + std::to_string(signal) + " (" +
                              ::sigdescr_np(signal) + "); 0 of the 2 selected cases were not run\n");
    EXPECT_FALSE(Alive(worker));
    // A negative pid addresses the whole process group. The call fails once the group has no
    // member, so this also covers children of the case whose pids the test does not know.
    EXPECT_NE(::kill(-group, 0), 0);
    std::ifstream file(directory / "report.xml");
    const std::string report((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_NE(report.find("tests=\"2\""), std::string::npos) << report;
    EXPECT_NE(report.find("<property name=\"end\" value=\"interrupted\"/>"), std::string::npos)
        << report;
    // The closing tag shows that the report was written to its end in spite of the signal.
    EXPECT_NE(report.find("</testsuites>"), std::string::npos) << report;
}

// Ctrl-Z: the workers, in process groups of their own, stop with the console and go on when
// it is continued.
TEST(SupervisedJobControl, WorkersStopAndContinueWithTheConsole)
{
    TemporaryDirectory directory;
    std::vector<std::string> environment = FaultEnvironment();
    environment.push_back("TELUV_FAULTS_DIR=" + directory.Path());
    // The last argument puts the console in a process group of its own with its parent outside it.
    // The system does not let SIGTSTP stop a process whose group is orphaned, so without this the
    // stop might never happen.
    Launched console(TELUV_CONSOLE,
                     Concat({"--jobs", "2"}, Runs({TELUV_FAULTS_MODULE}, {"Stop"})), environment,
                     true);
    ASSERT_TRUE(console.WaitForOutput("Running: Stop.Quick\n"));
    ASSERT_TRUE(SupervisedTesting::WaitForFile(directory / "hang.pid"));
    std::ifstream ids(directory / "hang.pid");
    pid_t worker = 0;
    ASSERT_TRUE(ids >> worker);

    // The signal goes to the console's pid alone. That the worker stops too, and later goes on,
    // shows that the console passes both changes on to a group the signal did not reach.
    ASSERT_EQ(::kill(console.Pid(), SIGTSTP), 0);
    EXPECT_TRUE(WaitUntilStopped(console.Pid(), true));
    EXPECT_TRUE(WaitUntilStopped(worker, true));
    ASSERT_EQ(::kill(console.Pid(), SIGCONT), 0);
    EXPECT_TRUE(WaitUntilStopped(console.Pid(), false));
    EXPECT_TRUE(WaitUntilStopped(worker, false));

    // Stop.Hang is still running after the continue, so it takes another signal to end the run. It
    // also shows that a console which was stopped and continued still cleans up its workers.
    ASSERT_EQ(::kill(console.Pid(), SIGTERM), 0);
    const Finished result = console.Finish();
    EXPECT_EQ(result.exitStatus, 128 + SIGTERM);
    EXPECT_FALSE(Alive(worker));
}

// sigabbrev_np, a glibc extension, gives the names without their prefix: TERM, INT and HUP.
INSTANTIATE_TEST_SUITE_P(Supervised, SignalTest, ::testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const auto& info) { return std::string(::sigabbrev_np(info.param)); });

TEST(SupervisedWorkers, AModuleThatAWorkerCannotLoadIsNamedAndTheStatusIsTwo)
{
    TemporaryDirectory directory;
    // A copy of its own, so that removing it disturbs neither the built module nor tests that run
    // at the same time.
    const std::string module = directory / "trees.so";
    std::filesystem::copy_file(TELUV_TREES_MODULE, module);
    Launched console(TELUV_CONSOLE, {"--jobs", "2", "--module", module});
    // Loaded by the console and the first run's workers; gone before the next run's.
    console.Write("test.run Pass\n");
    // The summary marks the end of the first run. Removing the file sooner could hit that run's
    // workers while they load it.
    ASSERT_TRUE(console.WaitForOutput("Test Summary:"));
    // The console keeps its mapping of the file after the name is gone, so it still has the tree
    // and can start a run; only workers that open the path anew fail.
    std::filesystem::remove(module);
    console.Write("test.run\n");
    const Finished result = console.Finish();
    EXPECT_EQ(result.exitStatus, 2);
    EXPECT_NE(result.err.find("cannot load module '" + module + "'"), std::string::npos)
        << result.err;
}

struct BadOption
{
    Arguments arguments;
    // The option as the message must name it, which is the long form: -j 2x has to be reported as
    // --jobs.
    const char* named;
};

std::string Joined(const Arguments& arguments)
{
    std::string joined;
    for (const std::string& argument : arguments)
    {
        joined += (joined.empty() ? "" : " ") + argument;
    }
    return joined;
}

void PrintTo(const BadOption& option, std::ostream* out)
{
    *out << Joined(option.arguments);
}

// A test name from command-line arguments: their letters and digits, the rest '_'.
std::string NameOf(const Arguments& arguments)
{
    // '-' gets a letter of its own, so a sign still shows in the name: the arguments --jobs -1 are
    // joined to "--jobs -1" and give mmjobs_m1. Names must differ within a suite, or the
    // registration fails.
    std::string name;
    for (const char c : Joined(arguments))
    {
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : c == '-' ? 'm' : '_';
    }
    return name;
}

class BadOptionTest : public ::testing::TestWithParam<BadOption>
{
};

TEST_P(BadOptionTest, IsRefusedWithStatusTwo)
{
    // The command comes after the option under test. In the row that has --jobs alone, -c
    // therefore stands where the value should be, and that must be refused as well.
    const Finished result = Console(Concat(GetParam().arguments, {"-c", "test.run"}));
    EXPECT_EQ(result.exitStatus, 2);
    // No output at all means that the option was refused before the test.run that follows it could
    // start.
    EXPECT_EQ(result.out, "");
    EXPECT_NE(result.err.find(GetParam().named), std::string::npos) << result.err;
}

INSTANTIATE_TEST_SUITE_P(
    Values, BadOptionTest,
    ::testing::Values(BadOption{{"--jobs", "-1"}, "--jobs"}, BadOption{{"--jobs", "x"}, "--jobs"},
                      BadOption{{"-j", "2x"}, "--jobs"}, BadOption{{"--jobs"}, "--jobs"},
                      BadOption{{"--timeout", "0"}, "--timeout"},
                      BadOption{{"--timeout", "abc"}, "--timeout"},
                      BadOption{{"--timeout", "-1"}, "--timeout"},
                      BadOption{{"--retries", "-2"}, "--retries"},
                      BadOption{{"--retries", "many"}, "--retries"}),
    [](const auto& info) { return NameOf(info.param.arguments); });

// What the console writes to its standard error when that is a terminal, and its status.
std::pair<std::string, int> WithTerminalAsError(const Arguments& arguments)
{
    // Creates a pseudo-terminal, runs the console in a child whose standard error is one side of
    // it, and collects what arrives at the other side until the child's side is closed. The
    // transcript goes to a file, so that only standard error is a terminal.
    TemporaryDirectory directory;
    const std::string transcript = directory / "transcript";
    // O_NOCTTY keeps the terminal from becoming this process's controlling one, and O_CLOEXEC
    // keeps this side of it out of the console.
    const int terminal = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    EXPECT_GE(terminal, 0);
    // The access rights must be set and the terminal unlocked before its other side can be opened
    // by name.
    EXPECT_EQ(::grantpt(terminal), 0);
    EXPECT_EQ(::unlockpt(terminal), 0);
    const std::string name = ::ptsname(terminal);
    // argv points into these strings, so the vector must neither change nor go away after the loop
    // below. It is built before the fork, which leaves the child only system calls to make before
    // execv.
    std::vector<std::string> strings(arguments);
    strings.insert(strings.begin(), TELUV_CONSOLE);
    std::vector<char*> argv;
    for (std::string& argument : strings)
    {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    // Open before the fork: a terminal whose other side was never opened reads as ended.
    const int side = ::open(name.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    // The child puts its descriptors on 0 to 2 with dup2. The copies do not inherit close-on-exec,
    // so the terminal stays open as standard error across execv although the original descriptor
    // does not.
    const pid_t child = ::fork();
    if (child == 0)
    {
        const int out = ::open(transcript.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int in = ::open(transcript.c_str(), O_RDONLY);
        ::dup2(side, STDERR_FILENO);
        ::dup2(out, STDOUT_FILENO);
        ::dup2(in, STDIN_FILENO);
        ::execv(TELUV_CONSOLE, argv.data());
        ::_exit(127);
    }
    ::close(side);
    // This process has closed its own copy of the console's side by now. If it were still open,
    // the reads below would never come to an end.
    std::string text;
    char buffer[4096];
    for (;;)
    {
        // Ends with EIO once the console and its workers have closed the terminal.
        const ssize_t got = ::read(terminal, buffer, sizeof buffer);
        if (got > 0)
        {
            text.append(buffer, static_cast<std::size_t>(got));
        }
        else if (got == 0 || errno != EINTR)
        {
            // Reached at the end of the terminal or on an error; a read that was merely
            // interrupted goes round the loop again.
            break;
        }
    }
    // The child is reaped only after the reading has ended. Waiting first could block for good,
    // since a console that finds the terminal's buffer full cannot go on to exit.
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(terminal);
    // -1 stands for a death by signal; 127 comes from the child when execv fails.
    return {text, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

TEST(SupervisedProgress, IsDrawnOnATerminalUnlessTurnedOff)
{
    const Arguments run = Runs({TELUV_TREES_MODULE}, {"Pass"});
    const auto [drawn, status] = WithTerminalAsError(Concat({"--jobs", "2"}, run));
    EXPECT_EQ(status, 0);
    // Each drawing returns to the start of the line, erases it with ESC [K and writes a count such
    // as [1/2]. Which counts are drawn depends on timing, so one match with 0, 1 or 2 is enough.
    EXPECT_TRUE(std::regex_search(drawn, std::regex("\\r\\x1b\\[K\\[[0-2]/2\\] 0 failed, ")))
        << drawn;
    const auto [quiet, quietStatus] = WithTerminalAsError(Concat({"--jobs", "2", "--no-progress"}, run));
    EXPECT_EQ(quietStatus, 0);
    // Standard error is still a terminal here, so only the option can account for the silence,
    // escape sequences included.
    EXPECT_EQ(quiet, "");
}

TEST(SupervisedOptions, ZeroJobsMeansTheAvailableProcessors)
{
    for (const char* jobs : {"0", "auto"})
    {
        // How many workers that makes depends on the machine, so the test asks only that the run
        // completes with both cases.
        const Finished result = Console(Concat({"--jobs", jobs}, Runs({TELUV_TREES_MODULE}, {"Pass"})));
        EXPECT_EQ(result.exitStatus, 0) << result.err;
        EXPECT_NE(result.out.find("2 test(s) were run."), std::string::npos);
    }
}

// ---------------------------------------------------------------------------------------
// What a case cannot break, what the workers follow, what they leave.

class ProtocolFaultTest : public ::testing::TestWithParam<Arguments>
{
};

TEST_P(ProtocolFaultTest, ACaseThatWritesToClosesOrReplacesTheWorkersDescriptorsFailsAlone)
{
    const Finished result = Console(Concat(GetParam(), Runs({TELUV_FAULTS_MODULE}, {"Protocol"})),
                                    FaultEnvironment());
    std::string expected = "Running tests (Protocol):\n-------------------------\n";
    // Builds the expected text in tree order: each faulty case, then the case after it, which must
    // pass. That makes 8 cases with 4 failures. The log line is the same for all four, whichever
    // way the descriptors were damaged.
    for (const char* name : {"Garbage", "ShortFrame", "Closes", "Replaces"})
    {
        expected += std::string("Running: Protocol.") + name +
                    "\nElapsed Time: <ticks> clock ticks.\n"
                    "Wrote to, closed or replaced the worker's protocol descriptors\n\n"
                    "Running: Protocol.After" + name + "\nElapsed Time: <ticks> clock ticks.\n\n";
    }
    expected += "\nTest Summary:\n    8 test(s) were run.\n    4 test(s) failed.\n    Failed tests:\n"
                "        root.Protocol.Garbage\n        root.Protocol.ShortFrame\n"
                "        root.Protocol.Closes\n        root.Protocol.Replaces\n";
    EXPECT_EQ(WithTicksMasked(result.out), expected);
    // The damage is reported as the failure of the case and nowhere else, so standard error stays
    // empty.
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exitStatus, 1);
}

INSTANTIATE_TEST_SUITE_P(Modes, ProtocolFaultTest,
                         ::testing::Values(Arguments{"--jobs", "2"}, Arguments{"--jobs", "1", "--timeout", "30"},
                                           Arguments{"--isolate"}),
                         [](const auto& info) { return NameOf(info.param); });

struct DaemonCase
{
    // Both the path handed to test.run and, from after its dot, the first part of the test's name.
    const char* path;
    Arguments mode;
};

void PrintTo(const DaemonCase& row, std::ostream* out)
{
    *out << row.path << ' ' << Joined(row.mode);
}

class DaemonTest : public ::testing::TestWithParam<DaemonCase>
{
};

TEST_P(DaemonTest, ADaemonACaseStartedEndsWithTheCasesWorker)
{
    TemporaryDirectory directory;
    std::vector<std::string> environment = FaultEnvironment();
    environment.push_back("TELUV_FAULTS_DIR=" + directory.Path());
    // The 2 s timeout is what ends the rows that hang; a crash ends its worker sooner. The case
    // fails either way, hence the status 1.
    const Finished result = Console(
        Concat(Concat(GetParam().mode, {"--timeout", "2"}), Runs({TELUV_FAULTS_MODULE}, {GetParam().path})),
        environment);
    EXPECT_EQ(result.exitStatus, 1) << result.out << result.err;
    std::ifstream file(directory / "daemon.pid");
    pid_t daemon = 0;
    // Without a pid the test must stop: 0 would make the kill below hit this process's own group,
    // the test program included.
    ASSERT_TRUE(file >> daemon);
    // Gone by the time the console has ended: nothing waits for it to go.
    EXPECT_FALSE(Alive(daemon));
    // A failed expectation does not end the test, so a daemon that did survive is killed here and
    // does not outlive the tests.
    if (Alive(daemon))
    {
        ::kill(daemon, SIGKILL);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Modes, DaemonTest,
    ::testing::Values(DaemonCase{"Daemon.Crash", {"--jobs", "2"}}, DaemonCase{"Daemon.Hang", {"--jobs", "2"}},
                      DaemonCase{"Daemon.Crash", {"--isolate"}}, DaemonCase{"Daemon.Hang", {"--isolate"}}),
    [](const auto& info)
    {
        // Daemon.Crash with --jobs 2 becomes Crash_mmjobs_2. The dot has to go because test names
        // may not hold one.
        std::string path = info.param.path;
        return path.substr(path.find('.') + 1) + "_" + NameOf(info.param.mode);
    });

// Module commands change what the next run's workers load: the transcript is the in-process
// one for the same commands.
class ModuleCommandTest : public ::testing::TestWithParam<Arguments>
{
};

TEST_P(ModuleCommandTest, TheNextRunsWorkersLoadWhatTheConsoleHolds)
{
    TemporaryDirectory directory;
    const std::vector<std::string> environment = {"TELUV_FAULTS_DIR=" + directory.Path()};
    const Arguments& arguments = GetParam();
    const Finished inProcess = Console(arguments, environment);
    ASSERT_NE(inProcess.out, "");
    // The mode's options go in front and the module commands stay as they were, so the two
    // consoles differ only in how they run the cases. The timeout is there to end a worker that
    // hangs.
    const Finished supervised =
        Console(Concat({"--jobs", "2", "--timeout", "30"}, arguments), environment);
    EXPECT_EQ(WithTicksMasked(supervised.out), WithTicksMasked(inProcess.out));
    EXPECT_EQ(supervised.err, inProcess.err);
    EXPECT_EQ(supervised.exitStatus, inProcess.exitStatus);
}

std::string CommandsName(const ::testing::TestParamInfo<std::vector<std::string>>& info)
{
    // Looked up by the position of the row, so the names must match the Values list below in order
    // and number; a row added there needs a name here.
    const char* const names[] = {"Load", "LoadAndUnload", "Unload", "Reload"};
    return names[info.index];
}

// The module macros must be string literals, since some rows join them to the command text at
// compile time.
INSTANTIATE_TEST_SUITE_P(
    Commands, ModuleCommandTest,
    ::testing::Values(
        Arguments{"--module", TELUV_TREES_MODULE, "-c", "module.load " TELUV_FAULTS_MODULE, "-c",
                  "test.run Retry.Steady", "-c", "test.run Pass"},
        Arguments{"--module", TELUV_TREES_MODULE, "-c", "module.load " TELUV_FAULTS_MODULE, "-c",
                  "module.unload " TELUV_TREES_MODULE, "-c", "test.run Retry.AlwaysFails"},
        // The cases of everything are others once a module has gone.
        Arguments{"--module", TELUV_FAULTS_MODULE, "--module", TELUV_TREES_MODULE, "-c",
                  "module.unload " TELUV_FAULTS_MODULE, "-c", "test.run"},
        Arguments{"--module", TELUV_TREES_MODULE, "-c", "test.run Pass", "-c", "module.reload", "-c",
                  "test.run Pass"}),
    CommandsName);

TEST(SupervisedModules, AModuleFileChangedOnDiskIsRefusedUntilItIsReloaded)
{
    TemporaryDirectory directory;
    // The test replaces this file, so it works on a copy of its own and leaves the built module
    // alone.
    const std::string module = directory / "trees.so";
    std::filesystem::copy_file(TELUV_TREES_MODULE, module);
    Launched console(TELUV_CONSOLE, {"--jobs", "2", "--module", module});
    console.Write("test.run Pass\n");
    ASSERT_TRUE(console.WaitForOutput("Test Summary:"));
    // Rebuilt: another file under the same name, whose cases are not the loaded ones.
    std::filesystem::copy_file(TELUV_FAULTS_MODULE, directory / "rebuilt.so");
    // rename gives the name to another file in one step and leaves the old one intact for the
    // console that has it mapped. Copying over it in place would change the code under the running
    // process.
    std::filesystem::rename(directory / "rebuilt.so", module);
    // All three commands are sent together: the refused run must not keep the next two from being
    // carried out, and only the reload brings in the tree that has Retry.Steady.
    console.Write("test.run Pass\nmodule.reload\ntest.run Retry.Steady\n");
    const Finished result = console.Finish();
    // The refusal decides the status even though the run after the reload passes.
    EXPECT_EQ(result.exitStatus, 2);
    EXPECT_EQ(result.err, "teluv-console: test.run failed: " + module +
                              " changed on disk since it was loaded: run module.reload\n");
    // Nothing of the refused run; the run after the reload has the new file's case.
    const std::string out = WithTicksMasked(result.out);
    // This finds the run made before the file was replaced; the search from one character further
    // on would find a second heading if the refused run had written one.
    const std::size_t first = out.find("Running tests (Pass):");
    EXPECT_EQ(out.find("Running tests (Pass):", first + 1), std::string::npos) << out;
    EXPECT_NE(out.find("Running: Retry.Steady\n"), std::string::npos) << out;
}

// More jobs than the open-file limit allows: the soft limit is raised to the hard one, or
// the jobs are fewer, with a warning; the run is whole either way.
TEST(SupervisedLimits, JobsBeyondTheOpenFileLimitNeverFailTheRun)
{
    // ulimit -n sets the soft and the hard limit together, so 256 cannot be raised and the jobs
    // must be fewer. In the second row the soft limit of 128 may rise up to 4096, which is room
    // enough for the 864 files of 100 jobs.
    for (const char* limits : {"ulimit -n 256", "ulimit -Sn 128; ulimit -Hn 4096"})
    {
        SCOPED_TRACE(limits);
        // With sh -c the first argument after the script is $0, here the console's path, and the
        // rest are $@. exec replaces the shell, so the limits stay in force and the pid, the
        // output and the status are the console's own.
        Launched shell("/bin/sh",
                       {"-c", std::string(limits) + "; exec \"$0\" \"$@\"", TELUV_CONSOLE, "--jobs", "100",
                        "--module", TELUV_TREES_MODULE, "-c", "test.run"});
        const Finished result = shell.Finish();
        EXPECT_EQ(result.exitStatus, 1) << result.err; // the trees hold failing cases
        EXPECT_NE(result.out.find("Test Summary:"), std::string::npos);
        if (std::string(limits) == "ulimit -n 256")
        {
            // The figures fit 8 files a job and 64 besides: 100 * 8 + 64 = 864, and 24 * 8 + 64 =
            // 256. If the console comes to need more files for a job, both numbers in this text
            // change.
            EXPECT_EQ(result.err, "teluv-console: warning: --jobs 100 needs 864 open files, the limit "
                                  "is 256; running 24 jobs\n");
        }
        else
        {
            EXPECT_EQ(result.err, "");
        }
    }
}

// This process's resident size now, in KiB.
long ResidentKiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
    {
        if (line.rfind("VmRSS:", 0) == 0)
        {
            // The line looks like "VmRSS:   1234 kB". The label takes up 6 characters, stol skips
            // the blanks and stops at the unit, and the result is 1234.
            return std::stol(line.substr(6));
        }
    }
    // With no such line the size counts as 0, and the caller's maximum falls back on the peak of
    // the quiet run.
    return 0;
}

// Captured output waits for its turn outside the console's memory: 100 MiB written by
// the cases leave its peak (and that of any worker) far below that. The bound is above a
// supervised run of one quiet case, whose peak holds what does not depend on the output (a
// forked child's peak starts from this process's size at the fork; under AddressSanitizer
// the shadow memory is most of it).
TEST(SupervisedLimits, CapturedOutputIsNotHeldInTheConsolesMemory)
{
    // AddressSanitizer keeps freed memory aside for a while (its quarantine), which would
    // count here as memory held.
    const char* inherited = std::getenv("ASAN_OPTIONS");
    // An entry here replaces the inherited variable, so the inherited options are copied in front
    // of the new ones. A later option wins: "a=1" becomes "a=1:quarantine_size_mb=0:...", and both
    // quarantine sizes hold whatever was set before.
    const std::vector<std::string> environment = {
        "ASAN_OPTIONS=" + (inherited != nullptr ? std::string(inherited) + ":" : std::string()) +
        "quarantine_size_mb=0:thread_local_quarantine_size_kb=0"};
    const Finished quiet = Console(
        {"--jobs", "4", "--module", TELUV_FAULTS_MODULE, "-c", "test.run Slow.Quick"}, environment);
    ASSERT_EQ(quiet.exitStatus, 0) << quiet.err;
    // The size of this process is taken right before the second launch, because it may have grown
    // since the first and the child's peak starts from it.
    const long baseline = std::max(quiet.peakKiB, ResidentKiB());
    const Finished result = Console(
        {"--jobs", "4", "--module", TELUV_FAULTS_MODULE, "-c", "test.run Output"}, environment);
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    // 100 shifted left by 20 is 104857600 bytes. Without this check a run that lost the output
    // would pass the memory test for the wrong reason.
    EXPECT_GT(result.out.size(), std::size_t{100} << 20);
    // 32 << 10 KiB are 32 MiB, less than a third of the output, so a console or worker that
    // gathered all of it in memory would go well past the bound.
    EXPECT_LT(result.peakKiB, baseline + (32 << 10)) << baseline;
}

} // namespace
