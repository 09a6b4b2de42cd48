// --order rand and --seed through the console: one seed, one order, in this process and in
// workers alike; shards cut before the shuffle; the seed in the reports. Trees come from
// TELUV_SELECTION_TREE; the module logs the order in which cases really ran.
#include "Support/TemporaryDirectory.h"
#include "Support/Transcript.h"
#include "TreeConsole.h"
#include "run/CaseOrder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace
{

using SelectionTesting::Arguments;
using SelectionTesting::Read;
using SelectionTesting::Console;
using SelectionTesting::RunCases;
using TeluvTesting::ProcessResult;
using TeluvTesting::WithTicksMasked;

// Twelve cases, nested up to two groups deep. G.Failg3 is the one that fails, so a run of the
// whole tree exits with 1, while a run of path A exits with 0. Adding or removing a case means
// changing the 12 asserted below.
constexpr const char* kTree = "A.a,A.b,A.c,A.B.d,A.B.e,f,G.g1,G.g2,G.Failg3,G.g4,h,i";

// std::getline drops each newline and yields nothing after a final one, so the list has no empty
// last entry, and an empty text gives an empty list.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
    {
        lines.push_back(line);
    }
    return lines;
}

// The tests compare standard error with this line for equality, final newline included, so that a
// warning or a second seed line beside it also fails them.
std::string SeedLine(unsigned seed)
{
    return "Seed: " + std::to_string(seed) + " (--seed " + std::to_string(seed) +
           " repeats this order)\n";
}

// The same numbers on every platform: SplitMix64 from its published constants, a bound met
// by rejection, Fisher-Yates from the back. Computed apart from this code; a change here
// changes what every recorded seed means.
TEST(SeededShuffle, GivesThePermutationsOfItsDefinition)
{
    TeluvConsole::SeededRandom random(1234);
    EXPECT_EQ(random.Next(), 0xbb0cf61b2f181cdbull);
    EXPECT_EQ(random.Next(), 0x97c7a1364df06524ull);
    const struct
    {
        std::uint64_t seed;
        // Position k holds the item that ends up there: seed 0 puts item 6 first and item 5 last.
        std::vector<int> order;
    } rows[] = {
        {0, {6, 3, 2, 9, 8, 1, 4, 7, 0, 5}},
        {1234, {0, 1, 8, 6, 4, 3, 7, 2, 9, 5}},
        {4294967295u, {5, 9, 4, 7, 8, 2, 1, 3, 6, 0}},
    };
    for (const auto& row : rows)
    {
        // Shuffle works in place, so each row starts from a fresh list. As item k begins at
        // position k, the shuffled list reads directly as the permutation.
        std::vector<int> items{0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
        TeluvConsole::Shuffle(items, row.seed);
        EXPECT_EQ(items, row.order) << "seed " << row.seed;
    }
}

struct Mode
{
    const char* name;
    Arguments arguments;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Mode.
// Without it a failure message would show the parameter as raw bytes.
void PrintTo(const Mode& mode, std::ostream* out)
{
    *out << mode.name;
}

const Mode kModes[] = {
    {"InProcess", {}},
    {"OneJob", {"--jobs", "1"}},
    {"FourJobs", {"--jobs", "4"}},
    {"Isolated", {"--isolate", "--jobs", "3"}},
};

// Holds no state; the parameter says in which mode a test runs. The plain TEST named SeededOrder
// further down does not use this class, and the Modes/ prefix of the instantiation keeps the two
// suites apart.
class SeededOrder : public ::testing::TestWithParam<Mode>
{
};

// The whole transcript of a seed is the in-process one, but for ticks, whatever runs the
// cases; with one process the cases also ran in that order, and every case ran once.
TEST_P(SeededOrder, IsTheSameTranscriptAndOrderOfExecution)
{
    const ProcessResult tree = Console(kTree, {"--no-history", "-c", "test.run"});
    const ProcessResult reference =
        Console(kTree, {"--no-history", "--order", "rand", "--seed", "99", "-c", "test.run"});
    ASSERT_EQ(reference.exitStatus, 1) << reference.err;
    const std::vector<std::string> shuffled = RunCases(reference.out);
    std::vector<std::string> treeOrder = RunCases(tree.out);
    ASSERT_EQ(treeOrder.size(), 12u);
    // Seed 99 has to move at least one case, or the comparisons further down would hold without a
    // shuffle.
    EXPECT_NE(shuffled, treeOrder);
    // A multiset ignores the order but counts repeats, so both a case left out and a case that ran
    // twice show up; a set would miss the second.
    EXPECT_EQ(std::multiset<std::string>(shuffled.begin(), shuffled.end()),
              std::multiset<std::string>(treeOrder.begin(), treeOrder.end()));

    TeluvTesting::TemporaryDirectory directory("order");
    // The options are spelled with = here and as separate words in the reference run, so both
    // forms have to mean the same.
    Arguments arguments{"--no-history", "--order=rand", "--seed=99"};
    arguments.insert(arguments.end(), GetParam().arguments.begin(), GetParam().arguments.end());
    arguments.insert(arguments.end(), {"-c", "test.run"});
    const ProcessResult run =
        Console(kTree, arguments, {"TELUV_SELECTION_LOG=" + directory / "log"});
    EXPECT_EQ(run.err, SeedLine(99));
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(WithTicksMasked(run.out), WithTicksMasked(reference.out));

    const std::vector<std::string> executed = Lines(Read(directory / "log"));
    // The log's order is compared only where one case runs at a time. With --jobs 4, or --isolate
    // with --jobs 3, cases can overlap and reach the log in a varying order, though the transcript
    // keeps the shuffled one.
    if (GetParam().arguments.empty() || GetParam().arguments == Arguments{"--jobs", "1"})
    {
        EXPECT_EQ(executed, shuffled);
    }
    EXPECT_EQ(std::multiset<std::string>(executed.begin(), executed.end()),
              std::multiset<std::string>(shuffled.begin(), shuffled.end()));
}

std::string ModeName(const ::testing::TestParamInfo<Mode>& info)
{
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Modes, SeededOrder, ::testing::ValuesIn(kModes), ModeName);

TEST(Seed, SeedsDifferAndAFreshOneIsPrintedToBeRepeated)
{
    // Equal orders collapse into one entry, so a size of 5 means that no two of the five seeds
    // gave the same order.
    std::set<std::vector<std::string>> orders;
    for (const char* seed : {"1", "2", "3", "4", "5"})
    {
        orders.insert(RunCases(
            Console(kTree, {"--no-history", "--order", "rand", "--seed", seed, "-c", "test.run"})
                .out));
    }
    EXPECT_EQ(orders.size(), 5u);

    const ProcessResult fresh = Console(kTree, {"--no-history", "--order", "rand", "-c", "test.run"});
    unsigned seed = 0;
    // The runs below need the seed, so the test stops here if none was printed. Rebuilding the
    // line from the parsed number then shows that nothing else stands on standard error.
    ASSERT_EQ(std::sscanf(fresh.err.c_str(), "Seed: %u ", &seed), 1) << fresh.err;
    EXPECT_EQ(fresh.err, SeedLine(seed));
    const ProcessResult again = Console(
        kTree, {"--no-history", "--order", "rand", "--seed", std::to_string(seed), "-c", "test.run"});
    EXPECT_EQ(WithTicksMasked(again.out), WithTicksMasked(fresh.out));

    // The tree's order prints no seed; a seed alone is a warning.
    const ProcessResult declared =
        Console(kTree, {"--no-history", "--order", "decl", "--seed", "5", "-c", "test.run"});
    EXPECT_EQ(declared.err, "teluv-console: warning: --seed orders nothing without --order rand\n");
    EXPECT_EQ(RunCases(declared.out), RunCases(Console(kTree, {"--no-history", "-c", "test.run"}).out));
}

class ShuffledShards : public ::testing::TestWithParam<std::size_t>
{
};

// Each shard is the round-robin shard of the tree order, shuffled: together they run every
// case once, each in one shard, with any --jobs.
TEST_P(ShuffledShards, AreTheTreeOrderShardsShuffled)
{
    const std::size_t count = GetParam();
    const std::vector<std::string> all =
        RunCases(Console(kTree, {"--no-history", "-c", "test.run"}).out);
    std::multiset<std::string> union_;
    for (std::size_t index = 0; index < count; ++index)
    {
        const Arguments shard{"--no-history",  "--order",        "rand",
                              "--seed",        "7",              "--shard-index",
                              std::to_string(index), "--shard-count", std::to_string(count)};
        Arguments inProcess = shard;
        inProcess.insert(inProcess.end(), {"-c", "test.run"});
        Arguments supervised = shard;
        supervised.insert(supervised.end(), {"--jobs", "2", "-c", "test.run"});
        const ProcessResult one = Console(kTree, inProcess);
        const ProcessResult two = Console(kTree, supervised);
        const std::vector<std::string> cases = RunCases(one.out);
        EXPECT_EQ(RunCases(two.out), cases) << "shard " << index << " of " << count;
        std::multiset<std::string> expected;
        // The shard takes positions index, index + count and so on: with 5 shards over 12 cases,
        // shard 1 expects positions 1, 6 and 11, and shard 4 only 4 and 9. Only the contents are
        // compared, since the shuffle moves them.
        for (std::size_t k = index; k < all.size(); k += count)
        {
            expected.insert(all[k]);
        }
        EXPECT_EQ(std::multiset<std::string>(cases.begin(), cases.end()), expected)
            << "shard " << index << " of " << count;
        // Gathered over all shards: a case that two shards ran, or that none did, makes the final
        // comparison fail.
        union_.insert(cases.begin(), cases.end());
    }
    EXPECT_EQ(union_, std::multiset<std::string>(all.begin(), all.end()));
}

std::string ShardName(const ::testing::TestParamInfo<std::size_t>& info)
{
    return std::to_string(info.param) + "Shards";
}

// With 1 the whole tree is one shard; 5 does not divide the 12 cases, so its shards hold 3, 3, 2,
// 2 and 2.
INSTANTIATE_TEST_SUITE_P(Counts, ShuffledShards, ::testing::Values(1u, 2u, 3u, 5u), ShardName);

// Every report says with which seed a run was shuffled, so that it can be repeated.
TEST(Seed, IsRecordedInTheReports)
{
    TeluvTesting::TemporaryDirectory directory("order");
    const ProcessResult run =
        Console(kTree, {"--no-history", "--order", "rand", "--seed", "4242", "--junit",
                        directory / "junit.xml", "--report", "json:" + directory / "report.json",
                        "--report", "tap:" + directory / "report.tap", "--report",
                        "teamcity:" + directory / "teamcity.txt", "--report",
                        "sonarqube:" + directory / "sonar.xml", "--report",
                        "github:" + directory / "github.txt", "-c", "test.run A"});
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    const std::string junit = Read(directory / "junit.xml");
    // The line break and the indentation are part of the match, so the seed has to come straight
    // after the path in the same list of properties.
    EXPECT_NE(junit.find("<property name=\"path\" value=\"A\"/>\n"
                         "      <property name=\"seed\" value=\"4242\"/>\n"),
              std::string::npos)
        << junit;
    const std::string json = Read(directory / "report.json");
    // Two spaces of indentation find the seed at the top level of the document, six the one of the
    // run nested in it.
    EXPECT_NE(json.find("\n  \"seed\": 4242,\n"), std::string::npos) << json;
    EXPECT_NE(json.find("\n      \"seed\": 4242,\n"), std::string::npos) << json;
    // The line-based formats, each in its own way of saying something that is no case.
    const std::vector<std::pair<std::string, std::string>> lines = {
        {"report.tap", "\n# seed 4242 (--seed 4242 repeats this order)\n"},
        {"teamcity.txt", "##teamcity[message text='seed 4242 (--seed 4242 repeats this order)']\n"},
        {"sonar.xml", "<testExecutions version=\"1\">\n  <!-- seed 4242 -->\n"},
        {"github.txt", "::notice title=Seed 4242::--seed 4242 repeats this order\n"}};
    for (const auto& [file, line] : lines)
    {
        const std::string text = Read(directory / file);
        EXPECT_NE(text.find(line), std::string::npos) << file << ":\n" << text;
    }

    const ProcessResult declared = Console(
        kTree, {"--no-history", "--junit", directory / "tree.xml", "--report",
                "json:" + directory / "tree.json", "-c", "test.run A"});
    EXPECT_EQ(declared.exitStatus, 0) << declared.err;
    EXPECT_EQ(Read(directory / "tree.xml").find("name=\"seed\""), std::string::npos);
    EXPECT_NE(Read(directory / "tree.json").find("\n  \"seed\": null,\n"), std::string::npos);
}

// A test error ends the run where it comes in the shuffled order, in this process and in
// workers alike: the cases after it there are not run, those before it are.
TEST(SeededOrder, AnErrorEndsTheRunAtItsPlaceInTheShuffledOrder)
{
    constexpr const char* kWithError = "A.a,A.b,A.Errorc,A.d,B.e,B.f,g,h";
    const Arguments shuffled{"--no-history", "--order", "rand", "--seed", "3"};
    Arguments inProcess = shuffled;
    inProcess.insert(inProcess.end(), {"-c", "test.run"});
    const ProcessResult reference = Console(kWithError, inProcess);
    const std::vector<std::string> ran = RunCases(reference.out);
    // Calling back() on an empty vector is undefined, so the test must not go on without a case.
    ASSERT_FALSE(ran.empty());
    EXPECT_EQ(ran.back(), "Tree.A.Errorc") << reference.out;
    // These two bounds keep the test meaningful: of the 8 cases, between 2 and 7 must have run. If
    // a change to the tree or the shuffle puts the error first or last, another seed is needed.
    EXPECT_GT(ran.size(), 1u) << "seed 3 should put the error after another case";
    EXPECT_LT(ran.size(), 8u) << "seed 3 should put the error before another case";
    EXPECT_NE(reference.out.find("Test sequence terminated!\n"), std::string::npos);
    for (const Arguments& mode : {Arguments{"--jobs", "1"}, Arguments{"--jobs", "3"},
                                  Arguments{"--isolate", "--jobs", "2"}})
    {
        Arguments arguments = shuffled;
        arguments.insert(arguments.end(), mode.begin(), mode.end());
        arguments.insert(arguments.end(), {"-c", "test.run"});
        const ProcessResult run = Console(kWithError, arguments);
        // Only the transcript is compared, not which cases the workers had already begun when the
        // error came. The job count, mode.back(), labels a failure.
        EXPECT_EQ(WithTicksMasked(run.out), WithTicksMasked(reference.out)) << mode.back();
        EXPECT_EQ(run.exitStatus, 1);
    }
}

TEST(RunControlOptions, BadValuesExitWithTwo)
{
    // 4294967296 is one above the largest seed, 2^32 - 1, and gets the message with the range,
    // whereas -1 is refused as no whole number. Exit status 2 sets these usage errors apart from
    // the 1 of failed tests.
    const struct
    {
        Arguments arguments;
        std::string message;
    } rows[] = {
        {{"--order", "random"}, "--order takes one of decl, rand, longest-first, not 'random'"},
        {{"--seed", "4294967296"}, "--seed needs a number from 0 to 4294967295, not '4294967296'"},
        {{"--seed", "-1"}, "--seed needs a whole number, not '-1'"},
        {{"--repeat", "0"}, "--repeat needs at least 1 pass"},
        {{"--max-failures=0"}, "--max-failures needs at least 1 failure"},
        {{"--repeat", "many"}, "--repeat needs a whole number, not 'many'"},
    };
    for (const auto& row : rows)
    {
        Arguments arguments = row.arguments;
        arguments.insert(arguments.end(), {"-c", "test.run"});
        const ProcessResult result = Console(kTree, arguments);
        EXPECT_EQ(result.err, "teluv-console: " + row.message + " (see teluv-console --help)\n");
        EXPECT_EQ(result.exitStatus, 2);
    }
}

} // namespace
