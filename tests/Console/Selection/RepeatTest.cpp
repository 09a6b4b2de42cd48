// --repeat, --until-fail and --max-failures through the console: passes with their lines, a
// last line that adds them up, the bound, a case that fails on its third run (counted in a
// file of the test's own) to stop at, and runs that stop after N failures.
#include "Support/TemporaryDirectory.h"
#include "Support/Transcript.h"
#include "TreeConsole.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace
{

using SelectionTesting::Arguments;
using SelectionTesting::Read;
using SelectionTesting::Console;
using SelectionTesting::RunCases;
using TeluvTesting::ProcessResult;
using TeluvTesting::WithTicksMasked;

// The transcript expected of one pass over A.a and Third, once the ticks are masked. The heading
// comes without its newline. Third runs last, so the text of its failure follows its elapsed time
// directly, before the summary.
std::string Pass(const std::string& heading, const std::string& failure = {})
{
    std::string text = heading + "\nRunning tests:\n--------------\nRunning: Tree.A.a\n"
                       "Elapsed Time: <ticks> clock ticks.\n\nRunning: Tree.Third\n"
                       "Elapsed Time: <ticks> clock ticks.\n";
    if (failure.empty())
    {
        return text + "\n\nTest Summary:\n    2 test(s) were run.\n    0 test(s) failed.\n";
    }
    // The failure text ends without a newline, so three are needed here to leave the two blank
    // lines that a passing run gets from two.
    return text + failure +
           "\n\n\nTest Summary:\n    2 test(s) were run.\n    1 test(s) failed.\n"
           "    Failed tests:\n        root.Tree.Third\n";
}

const std::string kThirdFails =
    "not a third run; file: TreeFromEnvironment; line: 5; function: Third";

// Runs the same tree with or without worker processes. GoogleTest builds a new object for each
// test, so each has a directory of its own and counts the runs of Third from the start.
class Repeat : public ::testing::TestWithParam<const char*>
{
protected:
    ProcessResult Run(Arguments arguments)
    {
        // Made a std::string because == between two const char* would compare addresses.
        if (std::string(GetParam()) != "InProcess")
        {
            arguments.insert(arguments.begin(), {"--jobs", "2"});
        }
        arguments.insert(arguments.begin(), "--no-history");
        arguments.insert(arguments.end(), {"-c", "test.run"});
        // Each Run within one test gets the same counter file, so the count carries over from one
        // console process to the next.
        return Console("A.a,Third", arguments,
                       {"TELUV_SELECTION_COUNTER=" + mDirectory / "counter"});
    }
    std::string Runs() { return Read(mDirectory / "counter"); }

    TeluvTesting::TemporaryDirectory mDirectory{"repeat"};
};

TEST_P(Repeat, RunsEveryPassWholeAndAddsThemUp)
{
    // The third run of Third falls in pass 3; without --until-fail, pass 4 still follows. One
    // failed pass is enough for exit status 1, even though the last one passed. Four passes of 2
    // cases make the 8 tests of the last line.
    const ProcessResult result = Run({"--repeat", "4"});
    EXPECT_EQ(WithTicksMasked(result.out),
              Pass("Pass 1 of 4") + "\n" + Pass("Pass 2 of 4") + "\n" +
                  Pass("Pass 3 of 4", kThirdFails) + "\n" + Pass("Pass 4 of 4") +
                  "\nAll passes: 4 run, 1 failed (the first: pass 3); 8 test(s) were run, 1 "
                  "test(s) failed.\n");
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(Runs(), "4\n");
}

TEST_P(Repeat, UntilFailStopsAtTheFirstFailedPassWithinItsBound)
{
    const ProcessResult unbounded = Run({"--until-fail"});
    EXPECT_EQ(WithTicksMasked(unbounded.out),
              Pass("Pass 1") + "\n" + Pass("Pass 2") + "\n" + Pass("Pass 3", kThirdFails) +
                  "\nAll passes: 3 run, 1 failed (the first: pass 3); 6 test(s) were run, 1 "
                  "test(s) failed.\n");
    EXPECT_EQ(unbounded.exitStatus, 1);
    EXPECT_EQ(Runs(), "3\n");

    // The counter goes on: runs 4 and 5 pass, 6 fails.
    const ProcessResult bounded = Run({"--until-fail", "--repeat=2"});
    EXPECT_EQ(bounded.exitStatus, 0) << bounded.out;
    EXPECT_NE(bounded.out.find("\nAll passes: 2 run, 0 failed; 4 test(s) were run, 0 test(s) "
                               "failed.\n"),
              std::string::npos)
        << bounded.out;
    // The first pass here is run 6 of Third, so it fails at once. The last line then gives both
    // the passes run and the bound, 1 of 5, and the four passes left out do not count as failed.
    const ProcessResult stopped = Run({"--repeat", "5", "--until-fail"});
    EXPECT_EQ(stopped.exitStatus, 1);
    EXPECT_NE(stopped.out.find("\nAll passes: 1 of 5 run, 1 failed (the first: pass 1); 2 "
                               "test(s) were run, 1 test(s) failed.\n"),
              std::string::npos)
        << stopped.out;
    // The runs are 3 + 2 + 1: no pass was started after a failed one.
    EXPECT_EQ(Runs(), "6\n");
}

std::string ModeName(const ::testing::TestParamInfo<const char*>& info)
{
    return info.param;
}

INSTANTIATE_TEST_SUITE_P(Modes, Repeat, ::testing::Values("InProcess", "Supervised"), ModeName);

// Pass K is shuffled with the seed plus K - 1, so that it can be run again alone, and the
// reports keep each pass as a run of its own with that seed.
TEST(RepeatShuffled, EachPassHasItsOwnSeedInTheTranscriptAndTheReports)
{
    // Eight cases, none of them failing, so three passes add up to the 24 tests checked at the
    // end.
    constexpr const char* kTree = "A.a,A.b,A.c,B.d,B.e,f,g,h";
    TeluvTesting::TemporaryDirectory directory("repeat");
    // The first seed is 2^32 - 2, so pass 2 gets the largest seed there is and pass 3 wraps round
    // to 0, which --seed accepts as well.
    const ProcessResult repeated =
        Console(kTree, {"--no-history", "--order", "rand", "--seed", "4294967294", "--repeat",
                        "3", "--junit", directory / "junit.xml", "--report",
                        "json:" + directory / "report.json", "-c", "test.run"});
    EXPECT_EQ(repeated.exitStatus, 0) << repeated.err;
    EXPECT_EQ(repeated.err, "Seed: 4294967294 (--seed 4294967294 repeats this order)\n");
    const std::string out = repeated.out;
    const std::size_t second = out.find("Pass 2 of 3 (seed 4294967295)\n");
    const std::size_t third = out.find("Pass 3 of 3 (seed 0)\n");
    // With position 0, rfind finds the heading only at the very start. All three headings must be
    // there before substr cuts the output at them, as it throws on npos.
    ASSERT_EQ(out.rfind("Pass 1 of 3 (seed 4294967294)\n", 0), 0u) << out;
    ASSERT_NE(second, std::string::npos) << out;
    ASSERT_NE(third, std::string::npos) << out;
    const std::vector<std::vector<std::string>> passes = {
        RunCases(out.substr(0, second)), RunCases(out.substr(second, third - second)),
        RunCases(out.substr(third))};
    const char* seeds[] = {"4294967294", "4294967295", "0"};
    for (std::size_t pass = 0; pass < 3; ++pass)
    {
        EXPECT_EQ(passes[pass], RunCases(Console(kTree, {"--no-history", "--order", "rand",
                                                         "--seed", seeds[pass], "-c", "test.run"})
                                             .out))
            << "pass " << pass + 1;
    }

    const std::string junit = Read(directory / "junit.xml");
    const std::string json = Read(directory / "report.json");
    std::size_t at = 0;
    for (const char* seed : seeds)
    {
        // The search goes on from the last hit, so the JUnit report must list the seeds in pass
        // order. After a miss the position is npos, and the seeds that follow are not found
        // either.
        at = junit.find("<property name=\"seed\" value=\"" + std::string(seed) + "\"/>", at);
        EXPECT_NE(at, std::string::npos) << seed << " in\n" << junit;
        // The durationMs behind it marks the seed as that of one pass, as against the top-level
        // seed checked below, which is the one of pass 1.
        EXPECT_NE(json.find("\"seed\": " + std::string(seed) + ",\n      \"durationMs\""),
                  std::string::npos)
            << seed << " in\n"
            << json;
    }
    EXPECT_NE(json.find("\n  \"seed\": 4294967294,\n"), std::string::npos) << json;
    EXPECT_NE(json.find("\"totals\": {\"tests\": 24,"), std::string::npos) << json;
}

class StopEarly : public ::testing::TestWithParam<const char*>
{
protected:
    ProcessResult Run(const std::string& tree, Arguments arguments)
    {
        arguments.insert(arguments.begin(), "--no-history");
        if (std::string(GetParam()) == "OneWorker")
        {
            arguments.insert(arguments.begin(), {"--jobs", "1"});
        }
        arguments.insert(arguments.end(), {"-c", "test.run"});
        return Console(tree, arguments);
    }
};

// --max-failures: the cases after the Nth failure do not run, the summary counts them, and
// each pass of --repeat counts its failures anew. One worker stops where this process does.
TEST_P(StopEarly, NoCaseStartsAfterTheLimitAndTheSummarySaysHowManyWereLeft)
{
    constexpr const char* kTree = "A.Fail1,A.b,A.Fail2,A.c,A.d";
    const struct
    {
        Arguments arguments;
        std::vector<std::string> ran;
        // The last text of the transcript. A limit that is met adds a line on the cases left out,
        // 5 - 1 = 4 or 5 - 3 = 2. Two failures do not meet a limit of 3, so there the list of
        // failed tests ends the output.
        std::string end;
    } rows[] = {
        {{"--fail-fast"}, {"Tree.A.Fail1"}, "    4 test(s) not run (stopped after 1 failure(s)).\n"},
        {{"--max-failures", "2"},
         {"Tree.A.Fail1", "Tree.A.b", "Tree.A.Fail2"},
         "    2 test(s) not run (stopped after 2 failure(s)).\n"},
        {{"--max-failures=3"},
         {"Tree.A.Fail1", "Tree.A.b", "Tree.A.Fail2", "Tree.A.c", "Tree.A.d"},
         "        root.Tree.A.Fail2\n"},
    };
    for (const auto& row : rows)
    {
        const ProcessResult result = Run(kTree, row.arguments);
        EXPECT_EQ(RunCases(result.out), row.ran) << row.arguments.front();
        // Sizes are unsigned, so with an output shorter than the expected end the subtraction
        // below would wrap and substr would throw.
        ASSERT_GE(result.out.size(), row.end.size());
        EXPECT_EQ(result.out.substr(result.out.size() - row.end.size()), row.end) << result.out;
        EXPECT_EQ(result.exitStatus, 1);
    }

    // Each pass has the limit to itself: the first stops at Fail1, and the second still starts and
    // stops there again, which makes 2 tests run in all.
    const ProcessResult repeated = Run(kTree, {"--fail-fast", "--repeat", "2"});
    EXPECT_EQ(RunCases(repeated.out), (std::vector<std::string>{"Tree.A.Fail1", "Tree.A.Fail1"}));
    EXPECT_NE(repeated.out.find("All passes: 2 run, 2 failed (the first: pass 1); 2 test(s) were "
                                "run, 2 test(s) failed.\n"),
              std::string::npos)
        << repeated.out;
}

INSTANTIATE_TEST_SUITE_P(Modes, StopEarly, ::testing::Values("InProcess", "OneWorker"), ModeName);

} // namespace
