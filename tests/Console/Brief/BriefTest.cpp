// teluv-console --brief: a run writes its heading, the block of every case that neither
// passed nor skipped, exactly as the verbose run writes it and where, and its summary; in
// this process and supervised alike, whatever ends a case.
#include "Console/Supervised/Launch.h"
#include "Support/Process.h"
#include "Support/Transcript.h"

#include <gtest/gtest.h>

#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace
{

using TeluvTesting::ProcessResult;
using TeluvTesting::RunProcessWithEnvironment;
using TeluvTesting::WithTicksMasked;

// One run of each: failures, a skip and passes; a test error that ends the run; a crash;
// an exit (the last two end an in-process run).
const std::vector<std::string> kEverySuite = {"Outcomes", "Ends", "Crash", "Exit"};

struct Mode
{
    const char* name;
    std::vector<std::string> options;
    std::vector<std::string> suites = kEverySuite;
};

void PrintTo(const Mode& mode, std::ostream* out)
{
    *out << mode.name;
}

const Mode kModes[] = {
    {"InProcess", {}},
    // Coloured as the full run is, the failed blocks red where the runner's are. (A full
    // coloured run that crashes keeps no "Running: " line on standard output, as the
    // terminal's colouring holds it until the case ends, so the crash is not compared.)
    {"InProcessColoured", {"--color=always"}, {"Outcomes", "Ends", "Exit"}},
    {"Jobs", {"--jobs", "2"}},
    {"Isolate", {"--isolate"}},
};

ProcessResult RunSuite(const Mode& mode, const std::string& suite, bool brief)
{
    std::vector<std::string> arguments = mode.options;
    if (brief)
    {
        arguments.push_back("--brief");
    }
    for (const char* argument : {"--module", TELUV_BRIEF_MODULE, "-c"})
    {
        arguments.push_back(argument);
    }
    arguments.push_back("test.run Brief." + suite);
    // Under a sanitizer a crash is the worker's, not a report of the sanitizer's.
    return RunProcessWithEnvironment(TELUV_CONSOLE, arguments,
                                     SupervisedTesting::FaultEnvironment());
}

// The verbose transcript without the blocks of the cases named Pass... and Skip...: a
// block runs from its "Running: " line (red or not) to the blank line after the case's
// log, or to the end where the process ended inside the case.
std::string WithoutPassesAndSkips(const std::string& verbose)
{
    std::istringstream lines(verbose);
    std::string kept;
    bool dropping = false;
    for (std::string line; std::getline(lines, line);)
    {
        const bool ended = !lines.eof() || (!verbose.empty() && verbose.back() == '\n');
        const std::string red = "\x1b[31m";
        const std::string yellow = "\x1b[33m";
        if (line.rfind("Running: ", 0) == 0 || line.rfind(red + "Running: ", 0) == 0 ||
            line.rfind(yellow + "Running: ", 0) == 0)
        {
            const std::string name = line.substr(line.rfind('.') + 1);
            dropping = name.rfind("Pass", 0) == 0 || name.rfind("Skip", 0) == 0;
        }
        if (!dropping)
        {
            kept += line + (ended ? "\n" : "");
        }
        else if (line.empty())
        {
            dropping = false;
        }
    }
    return kept;
}

class BriefRuns : public ::testing::TestWithParam<Mode>
{
};

TEST_P(BriefRuns, AreTheVerboseRunsWithoutTheCasesThatPassedOrSkipped)
{
    for (const std::string& suite : GetParam().suites)
    {
        SCOPED_TRACE(suite);
        const ProcessResult verbose = RunSuite(GetParam(), suite, false);
        const ProcessResult brief = RunSuite(GetParam(), suite, true);
        EXPECT_EQ(WithTicksMasked(brief.out), WithoutPassesAndSkips(WithTicksMasked(verbose.out)));
        EXPECT_EQ(brief.err, verbose.err);
        EXPECT_EQ(brief.exitStatus, verbose.exitStatus);
        EXPECT_EQ(brief.signal, verbose.signal);
        // The run itself must have reached the case that did not pass.
        EXPECT_NE(brief.out.find("Running: Brief." + suite + "."), std::string::npos)
            << brief.out;
        EXPECT_EQ(brief.out.find("Running: Brief." + suite + ".Pass"), std::string::npos)
            << brief.out;
    }
}

// What a case printed and left in a buffer comes before the log the runner writes for it.
TEST(CaseOutput, ComesBeforeTheCasesLogUnflushedOrUnsynchronised)
{
    const ProcessResult run = RunSuite({"InProcess", {}}, "Output", false);
    EXPECT_EQ(WithTicksMasked(run.out),
              "Running tests (Brief.Output):\n"
              "-----------------------------\n"
              "Running: Brief.Output.Printf\n"
              "printf, not flushed\n"
              "Elapsed Time: <ticks> clock ticks.\n"
              "\n"
              "Running: Brief.Output.Unsynchronised\n"
              "cout, not flushed\n"
              "Elapsed Time: <ticks> clock ticks.\n"
              "\n"
              "\n"
              "Test Summary:\n"
              "    2 test(s) were run.\n"
              "    0 test(s) failed.\n");
    EXPECT_EQ(run.exitStatus, 0);
}

INSTANTIATE_TEST_SUITE_P(Modes, BriefRuns, ::testing::ValuesIn(kModes),
                         [](const ::testing::TestParamInfo<Mode>& info)
                         { return std::string(info.param.name); });

} // namespace
