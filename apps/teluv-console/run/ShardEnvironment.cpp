/*
 * Turns the shard variables a CI system sets for a job into an index from 0 and a count.
 * ShardFromEnvironment tries the rows of kConventions in order and settles on the first with a
 * variable set, passing over a row where only a total of 1 is given. Values are read by
 * WholeNumber, and an inconsistent set ends in a UsageError rather than a guessed shard. The
 * environment is reached only through `lookup`, where null means not set.
 */
#include "run/ShardEnvironment.h"

#include "cli/CommandLine.h"

#include <cstdlib>

namespace TeluvConsole
{
namespace
{

struct Convention
{
    const char* name;
    const char* index;
    const char* total; // null: the count comes from the command line
    // The number the system gives its first shard, subtracted to count from 0.
    std::size_t firstIndex;
};

constexpr Convention kConventions[] = {
    {"GoogleTest", "GTEST_SHARD_INDEX", "GTEST_TOTAL_SHARDS", 0},
    {"GitLab", "CI_NODE_INDEX", "CI_NODE_TOTAL", 1},
    {"CircleCI", "CIRCLE_NODE_INDEX", "CIRCLE_NODE_TOTAL", 0},
    {"Buildkite", "BUILDKITE_PARALLEL_JOB", "BUILDKITE_PARALLEL_JOB_COUNT", 0},
    {"Kubernetes", "JOB_COMPLETION_INDEX", nullptr, 0},
};

std::size_t WholeNumber(const char* name, const std::string& value)
{
    // Digits only, so an empty value, a sign or a space is refused; 18 digits fit in an unsigned
    // long long, so strtoull cannot overflow.
    if (value.empty() || value.size() > 18 ||
        value.find_first_not_of("0123456789") != std::string::npos)
    {
        throw UsageError(std::string(name) + " must be a whole number, not '" + value + "'");
    }
    return static_cast<std::size_t>(std::strtoull(value.c_str(), nullptr, 10));
}

} // namespace

std::optional<EnvironmentShard>
ShardFromEnvironment(const std::function<const char*(const char*)>& lookup,
                     std::optional<std::size_t> count)
{
    for (const Convention& convention : kConventions)
    {
        const char* index = lookup(convention.index);
        const char* total = convention.total != nullptr ? lookup(convention.total) : nullptr;
        if (index == nullptr && total == nullptr)
        {
            continue;
        }
        const std::string source =
            std::string(convention.name) + " (" + convention.index +
            (convention.total != nullptr ? std::string(", ") + convention.total : std::string()) +
            ")";
        if (index == nullptr)
        {
            // GitLab gives every job CI_NODE_TOTAL, 1 for one that is not parallel.
            if (WholeNumber(convention.total, total) == 1)
            {
                continue;
            }
            throw UsageError(std::string(convention.total) + " is set but " + convention.index +
                             " is not");
        }
        EnvironmentShard shard;
        shard.source = source;
        if (convention.total == nullptr)
        {
            if (!count)
            {
                throw UsageError(std::string(convention.index) +
                                 " is set but the shard count is not: give the Job's "
                                 "completions as --shard-count");
            }
            shard.count = *count;
        }
        else if (total == nullptr)
        {
            throw UsageError(std::string(convention.index) + " is set but " + convention.total +
                             " is not");
        }
        else
        {
            shard.count = WholeNumber(convention.total, total);
        }
        const std::size_t given = WholeNumber(convention.index, index);
        if (shard.count == 0)
        {
            throw UsageError(source + ": the shard count must be at least 1");
        }
        // The first test keeps the unsigned subtraction from wrapping. With CI_NODE_INDEX=4 and
        // CI_NODE_TOTAL=4, 4 - 1 = 3 is below 4 and becomes index 3; an index of 0 or 5 is
        // refused.
        if (given < convention.firstIndex || given - convention.firstIndex >= shard.count)
        {
            throw UsageError(source + ": " + convention.index + "=" + index +
                             " is not a shard of " + std::to_string(shard.count) + " (they count from " +
                             std::to_string(convention.firstIndex) + ")");
        }
        shard.index = given - convention.firstIndex;
        return shard;
    }
    return std::nullopt;
}

} // namespace TeluvConsole
