// Shards by time: the greedy longest-first partition on a table of inputs, and the CI
// conventions --shard auto reads.
#include "run/Selection.h"
#include "run/ShardEnvironment.h"
#include "cli/CommandLine.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace
{

using std::chrono::microseconds;
using TeluvConsole::EnvironmentShard;
using TeluvConsole::PartitionByTime;
using TeluvConsole::TimePartition;
using Durations = std::vector<std::optional<microseconds>>;
using Counts = std::vector<std::size_t>;

std::vector<long> Expected(const TimePartition& partition)
{
    std::vector<long> expected;
    for (const microseconds time : partition.expected)
    {
        expected.push_back(static_cast<long>(time.count()));
    }
    return expected;
}

// The row in which a case weighs the median, by hand: the known times 10 and 30 have the median
// 30, so the weights are 10, 30, 30, 30. Taken longest first, equal ones in tree order, case 1
// goes to shard 0, case 2 to shard 1, case 3 on a tie to shard 0, and case 0 to the lighter shard
// 1. That gives shardOf {1, 0, 1, 0} and the sums 60 and 40.
TEST(PartitionByTimeTest, SpreadsLongestFirstOverTheLightestShard)
{
    const auto us = [](long value) { return std::optional<microseconds>(microseconds(value)); };
    const std::optional<microseconds> none;
    const struct
    {
        const char* name;
        Durations durations;
        std::size_t shards;
        Counts shardOf;
        // One sum for each shard, with the estimated weights counted in; a shard without cases
        // keeps its 0.
        std::vector<long> expected;
        std::size_t estimated;
        // With an even number of known times this is the upper of the middle two, as 7 for 5, 5,
        // 7, 7; with none known it is 0. Where every case weighs 0 the sums stay tied, and the
        // cases still have to alternate between the shards.
        long median;
    } table[] = {
        {"no durations: by count, as round-robin", {none, none, none, none, none}, 2,
         {0, 1, 0, 1, 0}, {0, 0}, 5, 0},
        {"one long case has a shard of its own", {us(100), us(1), us(1), us(1)}, 2, {0, 1, 1, 1},
         {100, 3}, 0, 1},
        {"a case without a duration weighs the median", {us(10), none, us(30), none}, 2,
         {1, 0, 1, 0}, {60, 40}, 2, 30},
        {"more shards than cases leaves shards empty", {us(5), us(5)}, 3, {0, 1}, {5, 5, 0}, 0, 5},
        {"recorded zeros still spread by count", {us(0), us(0), us(0), us(0)}, 2, {0, 1, 0, 1},
         {0, 0}, 0, 0},
        {"equal durations in tree order", {us(5), us(7), us(5), us(7)}, 2, {0, 0, 1, 1},
         {12, 12}, 0, 7},
        {"one shard takes everything", {us(3), none}, 1, {0, 0}, {6}, 1, 3},
        {"no cases", {}, 4, {}, {0, 0, 0, 0}, 0, 0},
    };
    for (const auto& entry : table)
    {
        SCOPED_TRACE(entry.name);
        const TimePartition partition = PartitionByTime(entry.durations, entry.shards);
        EXPECT_EQ(partition.shardOf, entry.shardOf);
        EXPECT_EQ(Expected(partition), entry.expected);
        EXPECT_EQ(partition.estimated, entry.estimated);
        EXPECT_EQ(partition.median.count(), entry.median);
        // Counted from the table's own shardOf, so the partition's counts are not checked against
        // themselves. Sizing by shards keeps a 0 for an empty one: two cases on three shards give
        // 1, 1, 0.
        Counts cases(entry.shards, 0);
        for (const std::size_t shard : entry.shardOf)
        {
            ++cases[shard];
        }
        EXPECT_EQ(partition.cases, cases);
    }
}

TEST(ShardFromEnvironmentTest, ReadsEachConventionFromWhereItCounts)
{
    using Variables = std::map<std::string, std::string>;
    const struct
    {
        const char* name;
        Variables variables;
        std::optional<std::size_t> count;
        // The index counts from 0 whatever the convention does: GitLab's node 1 of 4 is {0, 4} and
        // its node 4 is {3, 4}. It is empty where no shard is found and where an error is
        // expected.
        std::optional<std::pair<std::size_t, std::size_t>> shard; // index, count
        std::string error;
    } table[] = {
        {"nothing set", {}, {}, {}, ""},
        {"GoogleTest from 0", {{"GTEST_SHARD_INDEX", "2"}, {"GTEST_TOTAL_SHARDS", "3"}}, {},
         {{2, 3}}, ""},
        {"GitLab from 1", {{"CI_NODE_INDEX", "1"}, {"CI_NODE_TOTAL", "4"}}, {}, {{0, 4}}, ""},
        {"GitLab's last node", {{"CI_NODE_INDEX", "4"}, {"CI_NODE_TOTAL", "4"}}, {}, {{3, 4}}, ""},
        {"GitLab's job that is not parallel", {{"CI_NODE_TOTAL", "1"}}, {}, {}, ""},
        {"GitLab's index 0 is none", {{"CI_NODE_INDEX", "0"}, {"CI_NODE_TOTAL", "4"}}, {}, {},
         "GitLab (CI_NODE_INDEX, CI_NODE_TOTAL): CI_NODE_INDEX=0 is not a shard of 4 (they count "
         "from 1)"},
        {"CircleCI from 0", {{"CIRCLE_NODE_INDEX", "0"}, {"CIRCLE_NODE_TOTAL", "2"}}, {}, {{0, 2}},
         ""},
        {"Buildkite from 0",
         {{"BUILDKITE_PARALLEL_JOB", "5"}, {"BUILDKITE_PARALLEL_JOB_COUNT", "6"}}, {}, {{5, 6}}, ""},
        {"Buildkite's count is no shard",
         {{"BUILDKITE_PARALLEL_JOB", "6"}, {"BUILDKITE_PARALLEL_JOB_COUNT", "6"}}, {}, {},
         "Buildkite (BUILDKITE_PARALLEL_JOB, BUILDKITE_PARALLEL_JOB_COUNT): "
         "BUILDKITE_PARALLEL_JOB=6 is not a shard of 6 (they count from 0)"},
        {"Kubernetes with the completions given", {{"JOB_COMPLETION_INDEX", "3"}}, 8, {{3, 8}}, ""},
        {"Kubernetes without them", {{"JOB_COMPLETION_INDEX", "3"}}, {}, {},
         "JOB_COMPLETION_INDEX is set but the shard count is not: give the Job's completions as "
         "--shard-count"},
        {"an index without its total", {{"CIRCLE_NODE_INDEX", "1"}}, {}, {},
         "CIRCLE_NODE_INDEX is set but CIRCLE_NODE_TOTAL is not"},
        {"a total without its index", {{"GTEST_TOTAL_SHARDS", "3"}}, {}, {},
         "GTEST_TOTAL_SHARDS is set but GTEST_SHARD_INDEX is not"},
        {"no whole number", {{"CI_NODE_INDEX", "1"}, {"CI_NODE_TOTAL", "x4"}}, {}, {},
         "CI_NODE_TOTAL must be a whole number, not 'x4'"},
        {"a count of 0", {{"CIRCLE_NODE_INDEX", "0"}, {"CIRCLE_NODE_TOTAL", "0"}}, {}, {},
         "CircleCI (CIRCLE_NODE_INDEX, CIRCLE_NODE_TOTAL): the shard count must be at least 1"},
        {"the first convention set wins",
         {{"GTEST_SHARD_INDEX", "1"}, {"GTEST_TOTAL_SHARDS", "2"}, {"CI_NODE_INDEX", "3"},
          {"CI_NODE_TOTAL", "3"}},
         {}, {{1, 2}}, ""},
    };
    for (const auto& entry : table)
    {
        SCOPED_TRACE(entry.name);
        // Answers from the row alone, so variables set on the machine that runs the test do not
        // matter here. An unset name gives nullptr, as with std::getenv, and the returned pointers
        // stay valid because the table outlives the call.
        const auto lookup = [&](const char* name) -> const char*
        {
            const auto found = entry.variables.find(name);
            return found == entry.variables.end() ? nullptr : found->second.c_str();
        };
        try
        {
            const std::optional<EnvironmentShard> shard =
                TeluvConsole::ShardFromEnvironment(lookup, entry.count);
            // Reached only when nothing was thrown, so a row that expects an error fails here.
            EXPECT_EQ(entry.error, "");
            // Guards the use of entry.shard below. When it fails, the test ends and the later rows
            // are not tried.
            ASSERT_EQ(shard.has_value(), entry.shard.has_value());
            if (shard)
            {
                EXPECT_EQ(shard->index, entry.shard->first);
                EXPECT_EQ(shard->count, entry.shard->second);
            }
        }
        catch (const TeluvConsole::UsageError& error)
        {
            // A row that expects no error fails here too, since the message is then compared with
            // an empty text.
            EXPECT_EQ(error.what(), entry.error);
        }
    }
}

} // namespace
