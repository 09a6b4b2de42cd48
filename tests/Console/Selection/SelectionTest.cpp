// Which cases a run or listing keeps: shards, filters, exact paths, the warning about a
// path that selects nothing, and the test environment a runner such as Bazel sets. All
// through teluv-console as a process, over trees the module builds from
// TELUV_SELECTION_TREE.
#include "Support/Process.h"
#include "Support/TemporaryDirectory.h"
#include "Support/Transcript.h"
#include "TreeConsole.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace
{

using SelectionTesting::Arguments;
using SelectionTesting::Read;
using SelectionTesting::Console;
using SelectionTesting::RunCases;
using SelectionTesting::Summary;
using TeluvTesting::ProcessResult;
using TeluvTesting::WithTicksMasked;

// One row of the trees under test. `name` goes into the test's name; `tree` is the list the module
// splits at commas, written without the "Tree." it puts before each path.
struct TreeShape
{
    const char* name;
    const char* tree;
};

// Names, not bytes, in the registered test names.
void PrintTo(const TreeShape& shape, std::ostream* out)
{
    *out << shape.name;
}

// Trees of 1, 2, 5 and 7 cases. Cases lie at several depths, so that a shard's count has to go on
// across suite borders rather than start again in each suite.
const TreeShape kTrees[] = {
    {"OneCase", "Only"},
    {"TwoCases", "A.a,A.b"},
    {"Nested", "A.B.c1,A.B.c2,A.d,e,F.g"},
    {"Mixed", "s.a,s.b,s.T.c,s.T.d,s.T.U.e,t,u.v"},
};

class ShardsOfTrees : public ::testing::TestWithParam<std::tuple<TreeShape, std::size_t>>
{
};

// Every shard through the console: shard i runs exactly cases i, i + n, ... of the whole
// run, in tree order, with a summary counting them; together they run each case once.
TEST_P(ShardsOfTrees, RoundRobinOverTheTreeOrderWithEveryCaseOnce)
{
    const auto& [shape, shardCount] = GetParam();
    // The unsharded run is the reference for order and content, so the expectations below need no
    // second reading of the tree string.
    const ProcessResult whole = Console(shape.tree, {"-c", "test.run"});
    ASSERT_EQ(whole.exitStatus, 0) << whole.err;
    const std::vector<std::string> all = RunCases(whole.out);
    // With no cases, every comparison below would hold without showing anything.
    ASSERT_FALSE(all.empty());

    // A multiset keeps duplicates: a case run by two shards is in it twice and breaks the
    // comparison after the loop, where a set would hide it.
    std::multiset<std::string> union_;
    std::size_t smallest = all.size();
    std::size_t largest = 0;
    for (std::size_t index = 0; index < shardCount; ++index)
    {
        const ProcessResult shard =
            Console(shape.tree, {"--shard-index", std::to_string(index), "--shard-count",
                                 std::to_string(shardCount), "-c", "test.run"});
        ASSERT_EQ(shard.exitStatus, 0) << shard.err;
        // An empty shard of a tree that has cases is no reason for a warning.
        EXPECT_EQ(shard.err, "");
        const std::vector<std::string> cases = RunCases(shard.out);
        std::vector<std::string> expected;
        // With the 5 cases of Nested and 3 shards, shard 0 expects positions 0 and 3, shard 1
        // positions 1 and 4, shard 2 position 2 alone. An index at or past the number of cases
        // expects none.
        for (std::size_t k = index; k < all.size(); k += shardCount)
        {
            expected.push_back(all[k]);
        }
        EXPECT_EQ(cases, expected) << "shard " << index << " of " << shardCount;
        EXPECT_NE(shard.out.find(Summary(cases.size(), 0)), std::string::npos) << shard.out;
        union_.insert(cases.begin(), cases.end());
        smallest = std::min(smallest, cases.size());
        largest = std::max(largest, cases.size());
    }
    EXPECT_EQ(union_, std::multiset<std::string>(all.begin(), all.end()));
    // Round robin spreads the remainder one case each: 7 cases in 3 shards make 3, 2 and 2. The
    // unsigned difference cannot wrap, as one pass of the loop already leaves `largest` no smaller
    // than `smallest`.
    EXPECT_LE(largest - smallest, 1u);
}

// Gives names such as "Nested_3Shards". GoogleTest wants them unique and made of letters, digits
// and underscores, so the tree string with its dots and commas could not serve.
std::string ShapeName(const ::testing::TestParamInfo<ShardsOfTrees::ParamType>& info)
{
    return std::string(std::get<0>(info.param).name) + "_" +
           std::to_string(std::get<1>(info.param)) + "Shards";
}

// 9 is more than the largest tree's 7 cases, so each tree also gets shards that are empty; 1
// checks that a single shard equals the whole run.
INSTANTIATE_TEST_SUITE_P(Trees, ShardsOfTrees,
                         ::testing::Combine(::testing::ValuesIn(kTrees),
                                            ::testing::Values(1u, 2u, 3u, 9u)),
                         ShapeName);

// Positions matter to the shard tests: Add 0, FailDiv 1, AddMore 2, Upper 3, Loose 4. FailDiv
// fails because the module goes by the "Fail" its name starts with, and Add is a prefix of AddMore
// to tell exact from open-ended matches.
constexpr const char* kSample = "Math.Add,Math.FailDiv,Math.AddMore,Text.Upper,Loose";

TEST(Shards, AShardsRunIsAnOrdinaryRunOfItsCases)
{
    // Shard 1 of 2 takes positions 1 and 3, FailDiv and Upper. The failing case makes the exit
    // status 1, as in a run without shards.
    const ProcessResult result =
        Console(kSample, {"--shard-index", "1", "--shard-count", "2", "-c", "test.run Tree"});
    EXPECT_EQ(WithTicksMasked(result.out), R"(Running tests (Tree):
---------------------
Running: Tree.Math.FailDiv
Elapsed Time: <ticks> clock ticks.
expected; file: TreeFromEnvironment; line: 1; function: Fail

Running: Tree.Text.Upper
Elapsed Time: <ticks> clock ticks.


Test Summary:
    2 test(s) were run.
    1 test(s) failed.
    Failed tests:
        root.Tree.Math.FailDiv
)");
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exitStatus, 1);
}

TEST(Shards, AListingShowsEveryCaseUnlessAskedForTheShard)
{
    // The options are joined to their values with "=" here and given as separate arguments
    // elsewhere, so both spellings are covered.
    const Arguments shard{"--shard-index=0", "--shard-count=2"};
    Arguments listing = shard;
    listing.insert(listing.end(), {"-c", "test.list"});
    EXPECT_EQ(Console(kSample, listing).out, R"(Installed tests:
----------------
Tree.Math.Add
Tree.Math.FailDiv
Tree.Math.AddMore
Tree.Text.Upper
Tree.Loose

)");
    // Only now does the shard narrow the listing: shard 0 of 2 keeps positions 0, 2 and 4.
    listing.insert(listing.begin(), "--list-shard");
    EXPECT_EQ(Console(kSample, listing).out, R"(Installed tests:
----------------
Tree.Math.Add
Tree.Math.AddMore
Tree.Loose

)");
}

// The cases a listing shows, in order.
std::vector<std::string> Listed(const ProcessResult& result)
{
    std::vector<std::string> cases;
    std::istringstream lines(result.out);
    std::string line;
    std::getline(lines, line); // heading
    std::getline(lines, line); // dashes
    // The blank line after the last case ends the listing, so whatever a later command prints is
    // not taken for a case.
    while (std::getline(lines, line) && !line.empty())
    {
        cases.push_back(line);
    }
    return cases;
}

TEST(Filters, GlobsIncludeAndExcludeOverThePathBelowTheRoot)
{
    struct Row
    {
        Arguments filters;
        std::vector<std::string> listed;
    };
    // The rows fix the pattern rules: a glob must match the whole path, so "*.Add" leaves AddMore
    // out; commas separate patterns; a leading "-" excludes, and exclusions alone start from every
    // case; letter case is ignored; repeated options add up.
    const Row rows[] = {
        {{"--filter", "*.Add"}, {"Tree.Math.Add"}},
        {{"--filter", "*.Add*"}, {"Tree.Math.Add", "Tree.Math.AddMore"}},
        {{"--filter", "Tree.Math.*,-*More"}, {"Tree.Math.Add", "Tree.Math.FailDiv"}},
        {{"--filter", "-Tree.Math.*"}, {"Tree.Text.Upper", "Tree.Loose"}},
        {{"--filter", "tree.?oose"}, {"Tree.Loose"}},
        {{"--filter", "*Upper", "--filter=*.Loose"}, {"Tree.Text.Upper", "Tree.Loose"}},
        {{"--filter", "Tree.Math"}, {}}, // a glob is not a target path: no suite takes its cases
    };
    for (const Row& row : rows)
    {
        Arguments arguments = row.filters;
        arguments.insert(arguments.end(), {"-c", "test.list"});
        EXPECT_EQ(Listed(Console(kSample, arguments)), row.listed) << row.filters.back();
    }
}

TEST(Filters, NarrowRunsAndCombineWithThePathAndTheShard)
{
    // The filter comes before the shard. It leaves Add and AddMore under Tree.Math, and Add,
    // AddMore and Upper in the whole tree; position 1 is AddMore both times. Sharding first would
    // leave FailDiv and Upper, and the second command would run Upper.
    const ProcessResult result = Console(
        kSample, {"--filter", "*Add*,*Upper", "--shard-index", "1", "--shard-count", "2", "-c",
                  "test.run Tree.Math", "-c", "test.run"});
    EXPECT_EQ(RunCases(result.out),
              (std::vector<std::string>{"Tree.Math.AddMore", "Tree.Math.AddMore"}));
    // FailDiv, the one failing case, is filtered out.
    EXPECT_EQ(result.exitStatus, 0);
}

TEST(Exact, KeepsOnlyTheCaseOfThatVeryPath)
{
    // A target path also takes cases whose names go on after it, so the command alone would run
    // AddMore too; --exact is what drops it.
    const ProcessResult result =
        Console(kSample, {"--exact", "Tree.Math.Add", "-c", "test.run Tree.Math.Add"});
    EXPECT_EQ(RunCases(result.out), std::vector<std::string>{"Tree.Math.Add"});
    EXPECT_NE(result.out.find(Summary(1, 0)), std::string::npos);
    EXPECT_EQ(result.exitStatus, 0);
}

TEST(NoTests, APathThatSelectsNothingIsWarnedAboutWithTheClosestPaths)
{
    // Only the first command draws a warning. By default that does not change the exit status, and
    // the run still prints a summary, of zero tests.
    const ProcessResult ignored = Console(kSample, {"-c", "test.run Tree.Mtah", "-c", "test.list Tree.Math"});
    EXPECT_EQ(ignored.err, "teluv-console: warning: 'test.run Tree.Mtah' selects no test; the "
                           "closest installed paths: Tree.Math, Tree.Text, Tree\n");
    EXPECT_EQ(ignored.exitStatus, 0);
    EXPECT_NE(ignored.out.find(Summary(0, 0)), std::string::npos);

    // The same warning now makes the exit status 2, and a listing is held to it as a run is.
    const ProcessResult error = Console(kSample, {"--no-tests=error", "-c", "test.list Tree.Txet"});
    EXPECT_EQ(error.err, "teluv-console: warning: 'test.list Tree.Txet' selects no test; the "
                         "closest installed paths: Tree.Text, Tree.Math, Tree\n");
    EXPECT_EQ(error.exitStatus, 2);

    // Tree.Text exists, but the filter leaves none of its cases. The warning therefore names the
    // filter too, and the path asked for heads its own list of closest paths.
    const ProcessResult filtered =
        Console(kSample, {"--no-tests", "error", "--filter", "*.Lower", "-c", "test.run Tree.Text"});
    EXPECT_EQ(filtered.err, "teluv-console: warning: 'test.run Tree.Text' selects no test with "
                            "--filter '*.Lower'; the closest installed paths: Tree.Text, "
                            "Tree.Math, Tree\n");
    EXPECT_EQ(filtered.exitStatus, 2);

    const ProcessResult empty = Console("", {"-c", "test.run"});
    EXPECT_EQ(empty.err, "teluv-console: warning: 'test.run' selects no test; no test is installed\n");
    EXPECT_EQ(empty.exitStatus, 0);
}

TEST(BadInput, ShardsAndOptionsThatMakeNoSenseExitWithTwo)
{
    // `arguments` are console options, `environment` holds "NAME=value" entries, and `message` is
    // the middle of the error line, without the program's name and the hint that frame it.
    struct Row
    {
        Arguments arguments;
        Arguments environment;
        std::string message;
    };
    // The index rows use the first value out of range, 3 of 3 and 2 of 2. Faults that come from
    // the environment are reported under the variable's name, so that the user knows which of the
    // two sources to mend.
    const Row rows[] = {
        {{"--shard-index", "3", "--shard-count", "3"}, {}, "shard index 3 is not below the shard count 3"},
        {{"--shard-index", "0", "--shard-count", "0"}, {}, "the shard count must be at least 1"},
        {{"--shard-index", "x", "--shard-count", "2"}, {}, "--shard-index needs a whole number, not 'x'"},
        {{"--shard-index", "-1", "--shard-count", "2"}, {}, "--shard-index needs a whole number, not '-1'"},
        {{"--shard-count", "1.5", "--shard-index", "0"}, {}, "--shard-count needs a whole number, not '1.5'"},
        {{"--shard-index", "1"}, {}, "--shard-index and --shard-count go together"},
        {{}, {"TEST_SHARD_INDEX=0"}, "TEST_SHARD_INDEX is set but TEST_TOTAL_SHARDS is not"},
        {{}, {"TEST_TOTAL_SHARDS=2"}, "TEST_TOTAL_SHARDS is set but TEST_SHARD_INDEX is not"},
        {{}, {"TEST_TOTAL_SHARDS=0", "TEST_SHARD_INDEX=0"}, "the shard count must be at least 1"},
        {{}, {"TEST_TOTAL_SHARDS=2", "TEST_SHARD_INDEX=2"}, "shard index 2 is not below the shard count 2"},
        {{}, {"TEST_TOTAL_SHARDS=two", "TEST_SHARD_INDEX=0"}, "TEST_TOTAL_SHARDS must be a whole number, not 'two'"},
        {{"--no-tests=maybe"}, {}, "--no-tests takes error or ignore, not 'maybe'"},
        {{"--filter", "a,,b"}, {}, "--filter has an empty pattern in 'a,,b'"},
    };
    for (const Row& row : rows)
    {
        Arguments arguments = row.arguments;
        // Every row gets a valid command, so the refusal can only be about the options or
        // variables.
        arguments.insert(arguments.end(), {"-c", "test.run"});
        const ProcessResult result = Console(kSample, arguments, row.environment);
        EXPECT_EQ(result.err, "teluv-console: " + row.message + " (see teluv-console --help)\n");
        // 2 sets a refused command line apart from the 1 of a run with failed tests.
        EXPECT_EQ(result.exitStatus, 2) << row.message;
        EXPECT_EQ(result.out, "");
    }
}

// Gives each test a directory of its own and the variables of a runner that asks for shard 1 of 2
// with all its files in there.
class RunnerEnvironment : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Of the paths Protocol names, only this one is made beforehand. The others start absent,
        // so their presence after a run shows what the console wrote.
        std::filesystem::create_directory(mDirectory + "/tmp");
    }

    std::string File(const std::string& name) const { return mDirectory + "/" + name; }

    Arguments Protocol() const
    {
        // The order counts: AnUnwritableReportFailsTheRun replaces the entry at index 3, the
        // report's path.
        return {"TEST_TOTAL_SHARDS=2",
                "TEST_SHARD_INDEX=1",
                "TEST_SHARD_STATUS_FILE=" + File("status"),
                "XML_OUTPUT_FILE=" + File("test.xml"),
                "TEST_PREMATURE_EXIT_FILE=" + File("premature"),
                "TEST_TMPDIR=" + File("tmp")};
    }

    // Must stay declared before mDirectory, which is initialised from it.
    TeluvTesting::TemporaryDirectory mTemporary{"selection"};
    const std::string& mDirectory = mTemporary.Path();
};

// Probe checks from inside the run what can't be seen afterwards: the premature-exit marker and
// TMPDIR. Two and Three share their first letter, so "Tree.Suite.T" selects both.
constexpr const char* kProbed = "Suite.One,Suite.Two,Suite.Three,Suite.Probe,Other.Four";

TEST_F(RunnerEnvironment, AShardRunsAsTheRunnerAsksAndLeavesWhatItExpects)
{
    Arguments environment = Protocol();
    // The path leaves One, Two, Three and Probe; shard 1 of 2 then takes positions 1 and 3, Two
    // and Probe.
    environment.push_back("TESTBRIDGE_TEST_ONLY=Tree.Suite");
    // Without -c, the filter's path is run.
    const ProcessResult result = Console(kProbed, {}, environment);
    EXPECT_EQ(result.err, "");
    // This status carries Probe's verdict as well: had the marker been missing during the run, or
    // TMPDIR differed from TEST_TMPDIR, the case would have failed.
    EXPECT_EQ(result.exitStatus, 0) << result.out;
    EXPECT_EQ(RunCases(result.out), (std::vector<std::string>{"Tree.Suite.Two", "Tree.Suite.Probe"}));
    EXPECT_EQ(result.out.rfind("Running tests (Tree.Suite):\n", 0), 0u) << result.out;

    EXPECT_TRUE(std::filesystem::exists(File("status")));
    // Probe saw the marker during the run, so its absence now means that the console removed it at
    // a regular end.
    EXPECT_FALSE(std::filesystem::exists(File("premature")));
    const std::string xml = Read(File("test.xml"));
    EXPECT_NE(xml.find("name=\"Two\""), std::string::npos) << xml;
    EXPECT_NE(xml.find("name=\"Probe\""), std::string::npos) << xml;
    // One belongs to shard 0, so the report must cover this shard's cases only.
    EXPECT_EQ(xml.find("name=\"One\""), std::string::npos) << xml;
}

TEST_F(RunnerEnvironment, TheCommandLineWins)
{
    Arguments environment = Protocol();
    environment.push_back("TESTBRIDGE_TEST_ONLY=Tree.Other");
    // Shard 0 of 1 is the whole selection and overrides the runner's 1 of 2; --junit likewise
    // takes the place of XML_OUTPUT_FILE.
    const ProcessResult result =
        Console(kProbed,
                {"--shard-index", "0", "--shard-count", "1", "--junit", File("mine.xml"), "-c",
                 "test.run Tree.Suite.T", "-c", "test.run"},
                environment);
    EXPECT_EQ(result.exitStatus, 0) << result.out << result.err;
    // A line's own path wins; a line without one takes the runner's.
    EXPECT_EQ(RunCases(result.out),
              (std::vector<std::string>{"Tree.Suite.Two", "Tree.Suite.Three", "Tree.Other.Four"}));
    EXPECT_TRUE(std::filesystem::exists(File("mine.xml")));
    EXPECT_FALSE(std::filesystem::exists(File("test.xml")));
    // The runner's shard was not used, so the runner is not told it was.
    EXPECT_FALSE(std::filesystem::exists(File("status")));
}

TEST_F(RunnerEnvironment, AnUnwritableReportFailsTheRun)
{
    Arguments environment = Protocol();
    // Nothing creates the directory "missing", so the report cannot be opened there.
    environment[3] = "XML_OUTPUT_FILE=" + File("missing/test.xml");
    const ProcessResult result = Console(kProbed, {"-c", "test.run"}, environment);
    // Shard 1 of 2 runs Two and Probe, which both pass, so the failure can only come from the
    // report.
    EXPECT_NE(result.exitStatus, 0);
    EXPECT_NE(result.err.find(File("missing/test.xml")), std::string::npos) << result.err;
}

} // namespace
