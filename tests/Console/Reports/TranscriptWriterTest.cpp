// The transcript the console writes itself, from case results alone: every outcome's
// lines, the console's own lines in their order, and the summary, as whole text.
#include "run/TranscriptWriter.h"
#include "Support/Transcript.h"

#include <kestova/oUTF16StringStream.h>

#include <gtest/gtest.h>

#include <csignal>

namespace
{

using TeluvConsole::CaseResult;
using TeluvConsole::Leak;
using Outcome = TeluvConsole::CaseOutcome;

// Only the log is set, not a separate message, and the transcript shows that log as it stands. The
// default empty log is for cases whose runner never reported one. The views need `log` to outlive
// the result, which the literals here do.
CaseResult Result(std::u16string name, Outcome outcome, std::u16string_view log = {})
{
    CaseResult result;
    result.qualifiedName = std::move(name);
    result.outcome = outcome;
    result.log = log;
    return result;
}

TEST(TranscriptWriter, WritesARunOfEveryOutcomeAsTheRunnerWould)
{
    kestova::oUTF16StringStream output;
    TeluvConsole::TranscriptWriter writer(output);
    // The writer keeps no count for the test to rely on: the tally is filled beside it and handed
    // over for the summary.
    TeluvConsole::Tally tally;
    // Keeps the order for every case: the start with its trace, then the end, then the count.
    // `earlier` holds the logs of previous runs under the same name and is empty for all cases but
    // one.
    const auto write = [&](const CaseResult& result, std::u16string_view earlier = {})
    {
        writer.CaseStarted(result.qualifiedName, result.trace);
        writer.CaseEnded(result, earlier);
        tally.Count(result);
    };
    // The underline is as long as the heading line itself.
    writer.Heading(u"Math");

    write(Result(u"root.Math.Pass", Outcome::Passed, u"Elapsed Time: 5 clock ticks.\n"));
    CaseResult traced = Result(u"root.Math.Fail", Outcome::Failed,
                               u"Elapsed Time: 6 clock ticks.\n1 == 2; file: F; line: 3\n");
    // The trace belongs to the start of the case, so it appears between the "Running:" line and
    // the log.
    traced.trace = u"traced\n";
    write(traced);
    // A worker that died leaves no runner's log: the ticks the console measured stand in.
    CaseResult crashed = Result(u"root.Math.Crash", Outcome::Crashed);
    // The signal's number and its description both appear, here 11 and "Segmentation fault".
    crashed.signal = SIGSEGV;
    // Written as "Elapsed Time: 7 clock ticks.", in the same form as a line from a runner's log.
    crashed.ticks = 7;
    write(crashed);
    // An exit seen in this process has no ticks: no elapsed line.
    CaseResult exited = Result(u"root.Math.Exit", Outcome::Exited);
    exited.exitStatus = 3;
    write(exited);
    CaseResult late =
        Result(u"root.Math.Late", Outcome::TimedOut, u"Elapsed Time: 8 clock ticks.\n");
    // The limit keeps its fraction: 2.5 is written as "2.5 s", not rounded to whole seconds.
    late.timeoutSeconds = 2.5;
    // Four bytes kept of the 10 that were written, which produces the truncation line.
    late.out.Assign("kept", 10);
    // Together with the two settings above this fixes the order of the console's own lines: the
    // timeout, the truncated output, then the leak.
    late.leak = Leak::HoldingOutput;
    write(late);
    CaseResult flaky =
        Result(u"root.Math.Flaky", Outcome::Passed, u"Elapsed Time: 9 clock ticks.\n");
    // Passing on a later attempt counts as a pass and as flaky: the case raises the flaky count to
    // 1 and is missing from the failed tests.
    flaky.attempt = 2;
    flaky.attemptsAllowed = 3;
    // One byte kept of one written, so no truncation line may appear.
    flaky.err.Assign("e", 1);
    // The other kind of leak has a shorter line, which comes before the one about the attempts.
    flaky.leak = Leak::Process;
    write(flaky);
    // A skipped case is among the 10 that were run and has its own count, but it is not a failure.
    write(Result(u"root.Math.Skip", Outcome::Skipped,
                 u"Elapsed Time: 1 clock ticks.\nSkipped: later\n"));
    // A name installed twice shows the logs of its earlier runs first.
    write(Result(u"root.Math.Pass", Outcome::Passed, u"Elapsed Time: 2 clock ticks.\n"),
          u"Elapsed Time: 5 clock ticks.\n");
    // An interrupted case without a log gets its elapsed line from the ticks, like the crashed
    // one, and counts as failed.
    CaseResult stopped = Result(u"root.Math.Stop", Outcome::Interrupted);
    stopped.signal = SIGTERM;
    stopped.ticks = 3;
    write(stopped);
    write(Result(u"root.Math.Halt", Outcome::Error,
                 u"Elapsed Time: 4 clock ticks.\nclass TestError!\n"));
    // Adds its line after the last case and before the summary. The summary still covers
    // everything counted until then.
    writer.SequenceTerminated();
    writer.Summary(tally);

    // Ten calls of `write` give 10 tests, with the second Math.Pass counted again. The six
    // failures are Fail, Crash, Exit, Late, Stop and Halt, listed in the order they ran. The
    // "Running:" lines drop the "root." prefix, while the list of failed tests keeps it.
    EXPECT_EQ(TeluvTesting::Readable(output.View()),
              "Running tests (Math):\n"
              "---------------------\n"
              "Running: Math.Pass\n"
              "Elapsed Time: 5 clock ticks.\n"
              "\n"
              "Running: Math.Fail\n"
              "traced\n"
              "Elapsed Time: 6 clock ticks.\n"
              "1 == 2; file: F; line: 3\n"
              "\n"
              "Running: Math.Crash\n"
              "Elapsed Time: 7 clock ticks.\n"
              "Crashed: signal 11 (Segmentation fault)\n"
              "\n"
              "Running: Math.Exit\n"
              "Exited with status 3\n"
              "\n"
              "Running: Math.Late\n"
              "Elapsed Time: 8 clock ticks.\n"
              "Timed out after 2.5 s\n"
              "Output truncated: kept the first 4 of 10 bytes written to standard output\n"
              "Leaked a process holding its output\n"
              "\n"
              "Running: Math.Flaky\n"
              "Elapsed Time: 9 clock ticks.\n"
              "Leaked a process\n"
              "Passed on attempt 2 of 3 (flaky)\n"
              "\n"
              "Running: Math.Skip\n"
              "Elapsed Time: 1 clock ticks.\n"
              "Skipped: later\n"
              "\n"
              "Running: Math.Pass\n"
              "Elapsed Time: 5 clock ticks.\n"
              "Elapsed Time: 2 clock ticks.\n"
              "\n"
              "Running: Math.Stop\n"
              "Elapsed Time: 3 clock ticks.\n"
              "Interrupted by signal 15 (Terminated)\n"
              "\n"
              "Running: Math.Halt\n"
              "Elapsed Time: 4 clock ticks.\n"
              "class TestError!\n"
              "\n"
              "Test sequence terminated!\n"
              "\n"
              "Test Summary:\n"
              "    10 test(s) were run.\n"
              "    6 test(s) failed.\n"
              "    1 test(s) skipped.\n"
              "    1 test(s) were flaky.\n"
              "    Failed tests:\n"
              "        root.Math.Fail\n"
              "        root.Math.Crash\n"
              "        root.Math.Exit\n"
              "        root.Math.Late\n"
              "        root.Math.Stop\n"
              "        root.Math.Halt\n");
}

// The library's own summary leaves out the lines of counts that are 0, and the heading of
// the empty path has no parentheses.
TEST(TranscriptWriter, AnEmptyRunHasTheShortestHeadingAndSummary)
{
    kestova::oUTF16StringStream output;
    TeluvConsole::TranscriptWriter writer(output);
    writer.Heading(u"");
    // A new tally has every count at 0. The failed line is still written then, while the lines for
    // skipped and flaky tests and the list of failed tests are left out.
    writer.Summary(TeluvConsole::Tally());
    EXPECT_EQ(TeluvTesting::Readable(output.View()),
              "Running tests:\n--------------\n\nTest Summary:\n    0 test(s) were run.\n"
              "    0 test(s) failed.\n");
}

} // namespace
