// The in-process run when a case exits, crashes, signals the console, leaves a thread
// running or prints without flushing: the status, the end of the transcript, the error
// line and the JUnit report of what finished, read back by a real XML parser.
#include "ReportSummary.h"
#include "Support/Process.h"
#include "Support/TemporaryDirectory.h"
#include "Support/Transcript.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <ostream>
#include <string>
#include <vector>

#if defined(__SANITIZE_THREAD__)
#define TELUV_UNDER_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TELUV_UNDER_THREAD_SANITIZER 1
#endif
#endif
#ifndef TELUV_UNDER_THREAD_SANITIZER
#define TELUV_UNDER_THREAD_SANITIZER 0
#endif

namespace
{

using TeluvReportsTesting::Outline;
using TeluvTesting::ProcessResult;
using TeluvTesting::RunProcess;
using TeluvTesting::WithTicksMasked;

struct Fault
{
    std::string suite; // under root.Faults
    int exitStatus;    // -1 when a signal ended the console
    int signal;
    std::string tail;    // the transcript from the fault's run on, ticks masked
    std::string err;
    std::string outline; // of the fault's suite in the report, after the one before it
};

void PrintTo(const Fault& fault, std::ostream* out)
{
    *out << fault.suite;
}

const std::string kTicks = "Elapsed Time: <ticks> clock ticks.\n";

std::string Heading(const std::string& path)
{
    const std::string line = "Running tests (" + path + "):";
    return line + "\n" + std::string(line.size(), '-') + "\n";
}

// The run before the fault, and its suite in the report.
const std::string kBeforeOutline =
    "  testsuite Faults.Before end=finished tests=2 failures=1 errors=0\n"
    "    root.Faults.Before.Pass\n"
    "    root.Faults.Before.Fail | failure TestFailure: 1 == 2; file: FaultModule; line: 20; "
    "function: Fail\n";

std::string BeforeRun()
{
    return Heading("Faults.Before") + "Running: Faults.Before.Pass\n" + kTicks +
           "\nRunning: Faults.Before.Fail\n" + kTicks +
           "1 == 2; file: FaultModule; line: 20; function: Fail\n\n\nTest Summary:\n"
           "    2 test(s) were run.\n    1 test(s) failed.\n    Failed tests:\n"
           "        root.Faults.Before.Fail\n";
}

std::string FirstOf(const std::string& suite)
{
    return Heading("Faults." + suite) + "Running: Faults." + suite + ".First\n" + kTicks +
           "\nRunning: Faults." + suite + ".Fault\n";
}

std::string Exited(const std::string& suite, int status)
{
    const std::string name = "root.Faults." + suite + ".Fault";
    return FirstOf(suite) + "Exited with status " + std::to_string(status) +
           "\n\nTest sequence terminated!\n\nTest Summary:\n    2 test(s) were run.\n"
           "    1 test(s) failed.\n    Failed tests:\n        " +
           name + "\n";
}

std::string ExitedOutline(const std::string& suite, int status)
{
    const std::string name = "root.Faults." + suite + ".Fault";
    return "testsuites tests=4 failures=2 errors=0\n" + kBeforeOutline + "  testsuite Faults." +
           suite + " end=exited tests=2 failures=1 errors=0\n    root.Faults." + suite +
           ".First\n    " + name + " | failure Exit: Exited with status " +
           std::to_string(status) + "\n    note: The process exited with status " +
           std::to_string(status) + " during " + name + "; the cases after it were not run.\n";
}

std::string CrashedOutline(const std::string& suite, const std::string& signal)
{
    const std::string name = "root.Faults." + suite + ".Fault";
    return "testsuites tests=4 failures=2 errors=0\n" + kBeforeOutline + "  testsuite Faults." +
           suite + " end=crashed tests=2 failures=1 errors=0\n    root.Faults." + suite +
           ".First\n    " + name + " | failure Crash: Crashed: " + signal +
           "\n    note: The process ended with " + signal + " during " + name +
           "; the cases after it were not run.\n";
}

std::string Passing(const std::string& suite, const std::string& first, const std::string& second,
                    const std::string& printed = {})
{
    return Heading("Faults." + suite) + "Running: Faults." + suite + "." + first + "\n" +
           printed + kTicks + "\nRunning: Faults." + suite + "." + second + "\n" + kTicks +
           "\n\nTest Summary:\n    2 test(s) were run.\n    0 test(s) failed.\n" + BeforeRun();
}

std::string PassingOutline(const std::string& suite, const std::string& first,
                           const std::string& second)
{
    return "testsuites tests=6 failures=2 errors=0\n" + kBeforeOutline + "  testsuite Faults." +
           suite + " end=finished tests=2 failures=0 errors=0\n    root.Faults." + suite + "." +
           first + "\n    root.Faults." + suite + "." + second + "\n" + kBeforeOutline;
}

const std::string kSegv = "signal " + std::to_string(SIGSEGV) + " (Segmentation fault)";
const std::string kAbort = "signal " + std::to_string(SIGABRT) + " (Aborted)";
const std::string kTerm = "signal " + std::to_string(SIGTERM) + " (Terminated)";

const Fault kFaults[] = {
    {"ExitZero", 1, 0, Exited("ExitZero", 0),
     "teluv-console: root.Faults.ExitZero.Fault exited the process with status 0 during the "
     "run; the run ends here\n",
     ExitedOutline("ExitZero", 0)},
    // Not 3, which would say that output could not be written.
    {"ExitThree", 1, 0, Exited("ExitThree", 3),
     "teluv-console: root.Faults.ExitThree.Fault exited the process with status 3 during the "
     "run; the run ends here\n",
     ExitedOutline("ExitThree", 3)},
    {"Segfault", -1, SIGSEGV, FirstOf("Segfault") + "Crashed: " + kSegv + "\n",
     "teluv-console: root.Faults.Segfault.Fault crashed: " + kSegv + "\n",
     CrashedOutline("Segfault", kSegv)},
    {"Abort", -1, SIGABRT, FirstOf("Abort") + "Crashed: " + kAbort + "\n",
     "teluv-console: root.Faults.Abort.Fault crashed: " + kAbort + "\n",
     CrashedOutline("Abort", kAbort)},
#if !TELUV_UNDER_THREAD_SANITIZER
    // The handler has a stack of its own. ThreadSanitizer's runtime meets the fault first and
    // does not always pass it on (docs/hardening.md), so the row is left out under it.
    {"StackOverflow", -1, SIGSEGV, FirstOf("StackOverflow") + "Crashed: " + kSegv + "\n",
     "teluv-console: root.Faults.StackOverflow.Fault crashed: " + kSegv + "\n",
     CrashedOutline("StackOverflow", kSegv)},
#endif
    {"SkipExit", 1, 0,
     Heading("Faults.SkipExit") + "Running: Faults.SkipExit.First\n" + kTicks +
         "Skipped: not here\n\nRunning: Faults.SkipExit.Fault\nExited with status 3\n\n"
         "Test sequence terminated!\n\nTest Summary:\n    2 test(s) were run.\n"
         "    1 test(s) failed.\n    1 test(s) skipped.\n    Failed tests:\n"
         "        root.Faults.SkipExit.Fault\n",
     "teluv-console: root.Faults.SkipExit.Fault exited the process with status 3 during the "
     "run; the run ends here\n",
     "testsuites tests=4 failures=2 errors=0\n" + kBeforeOutline +
         "  testsuite Faults.SkipExit end=exited tests=2 failures=1 errors=0\n"
         "    root.Faults.SkipExit.First | skipped (text differs from message): not here\n"
         "    root.Faults.SkipExit.Fault | failure Exit: Exited with status 3\n"
         "    note: The process exited with status 3 during root.Faults.SkipExit.Fault; the "
         "cases after it were not run.\n"},
    // The case that got the signal ends as usual; the one after it is not run (the report
    // keeps it so), nor is the next command.
    {"Sigterm", 128 + SIGTERM, 0,
     FirstOf("Sigterm") + kTicks + "\n\nTest Summary:\n    2 test(s) were run.\n"
                                   "    0 test(s) failed.\n",
     "teluv-console: stopped by " + kTerm +
         "; the cases after the one running then were not run\n",
     "testsuites tests=5 failures=1 errors=0\n" + kBeforeOutline +
         "  testsuite Faults.Sigterm end=interrupted tests=3 failures=0 errors=0\n"
         "    root.Faults.Sigterm.First\n    root.Faults.Sigterm.Fault\n"
         "    root.Faults.Sigterm.Never | skipped (text differs from message): Not run: "
         "stopped by " + kTerm + "\n"
         "    note: The run was stopped by " +
         kTerm + " after root.Faults.Sigterm.Fault; the cases after it were not run.\n"},
    // Nothing runs at a SIGKILL: the report on disk, kept current, has what finished.
    {"Sigkill", -1, SIGKILL, FirstOf("Sigkill"), "",
     "testsuites tests=3 failures=1 errors=0\n" + kBeforeOutline +
         "  testsuite Faults.Sigkill end=running tests=1 failures=0 errors=0\n"
         "    root.Faults.Sigkill.First\n"
         "    note: The run was still going when this report was written; the cases that had "
         "finished are here.\n"},
    // The modules stay loaded at the end: the thread still finds its code.
    {"Thread", 1, 0, Passing("Thread", "Leave", "After"), "",
     PassingOutline("Thread", "Leave", "After")},
    // On a pipe, what a case prints stays with it.
    {"Print", 1, 0,
     Passing("Print", "Out", "Next", "printf from the case\nstd::cout from the case\n"), "",
     PassingOutline("Print", "Out", "Next")},
};

class InProcessFaults : public ::testing::TestWithParam<Fault>
{
protected:
    TeluvTesting::TemporaryDirectory mTemporary{"faults"};
    const std::string& mDirectory = mTemporary.Path();
};

TEST_P(InProcessFaults, KeepWhatFinished)
{
    const Fault& fault = GetParam();
    const std::string report = mDirectory + "/report.xml";
    const ProcessResult result = RunProcess(
        TELUV_CONSOLE, {"--junit", report, "--module", TELUV_FAULT_MODULE, "-c",
                        "test.run Faults.Before", "-c", "test.run Faults." + fault.suite, "-c",
                        "test.run Faults.Before"});
    EXPECT_EQ(result.exitStatus, fault.exitStatus);
    EXPECT_EQ(result.signal, fault.signal);
    EXPECT_EQ(WithTicksMasked(result.out), BeforeRun() + fault.tail);
    EXPECT_EQ(result.err, fault.err);
    EXPECT_EQ(Outline(report), fault.outline);
}

// A report that goes to a FIFO lives in memory until the end; a crash writes it whole.
TEST_F(InProcessFaults, ACrashWritesTheWholeReportToAFifo)
{
    const std::string fifo = mDirectory + "/report.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    ProcessResult result;
    const std::string received = TeluvReportsTesting::ReadFifoDuring(
        fifo,
        [&]
        {
            result = RunProcess(TELUV_CONSOLE,
                                {"--junit", fifo, "--module", TELUV_FAULT_MODULE, "-c",
                                 "test.run Faults.Before", "-c", "test.run Faults.Segfault"});
        });
    EXPECT_EQ(result.signal, SIGSEGV);
    std::ofstream(mDirectory + "/received.xml", std::ios::binary) << received;
    EXPECT_EQ(Outline(mDirectory + "/received.xml"), CrashedOutline("Segfault", kSegv));
}

// The report's type says how a case ended, whatever its text reads like, in this process
// and in workers alike.
TEST_F(InProcessFaults, AFailureThatReadsLikeACrashIsAFailedCheckInEveryMode)
{
    for (const std::vector<std::string>& mode :
         {std::vector<std::string>{}, std::vector<std::string>{"--jobs", "2"}})
    {
        const std::string report = mDirectory + "/lookalike.xml";
        std::vector<std::string> arguments = mode;
        for (const char* argument : {"--junit", report.c_str(), "--module", TELUV_FAULT_MODULE,
                                     "-c", "test.run Faults.Lookalike"})
        {
            arguments.emplace_back(argument);
        }
        const ProcessResult result = RunProcess(TELUV_CONSOLE, arguments);
        EXPECT_EQ(result.exitStatus, 1) << result.err;
        EXPECT_EQ(Outline(report),
                  "testsuites tests=2 failures=2 errors=0\n"
                  "  testsuite Faults.Lookalike end=finished tests=2 failures=2 errors=0\n"
                  "    root.Faults.Lookalike.Crash | failure TestFailure: Crashed: signal 11 "
                  "(Segmentation fault)\n"
                  "    root.Faults.Lookalike.Timeout | failure TestFailure: Timed out after 1 s\n")
            << (mode.empty() ? "in-process" : "--jobs 2");
    }
}

// With colour, the case an exit ends and the summary it leaves are coloured as a finished
// run's are: the summary waits for the run's end, which the exit must not lose.
TEST_F(InProcessFaults, AnExitIsColouredAsARunThatFinished)
{
    const ProcessResult result =
        RunProcess(TELUV_CONSOLE, {"--color=always", "--module", TELUV_FAULT_MODULE, "-c",
                                   "test.run Faults.ExitThree"});
    EXPECT_EQ(result.exitStatus, 1);
    const std::string red = "\x1B[31m";
    const std::string reset = "\x1B[0m";
    EXPECT_EQ(WithTicksMasked(result.out),
              Heading("Faults.ExitThree") + "Running: Faults.ExitThree.First\n" + kTicks + "\n" +
                  red + "Running: Faults.ExitThree.Fault" + reset + "\n" + red +
                  "Exited with status 3" + reset +
                  "\n\nTest sequence terminated!\n\nTest Summary:\n    2 test(s) were run.\n" +
                  red + "    1 test(s) failed." + reset +
                  "\n    Failed tests:\n        root.Faults.ExitThree.Fault\n");
}

INSTANTIATE_TEST_SUITE_P(Table, InProcessFaults, ::testing::ValuesIn(kFaults),
                         [](const ::testing::TestParamInfo<Fault>& info)
                         { return info.param.suite; });

} // namespace
