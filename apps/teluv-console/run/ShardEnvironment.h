#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

namespace TeluvConsole
{

// A shard as a CI system hands it to a job through its environment, counted from 0.
struct EnvironmentShard
{
    std::size_t index = 0;
    std::size_t count = 1;
    std::string source; // "GitLab (CI_NODE_INDEX, CI_NODE_TOTAL)", for messages
};

// --shard auto: the first of these conventions whose variables are set gives the shard:
//   GoogleTest  GTEST_SHARD_INDEX (from 0) and GTEST_TOTAL_SHARDS
//   GitLab      CI_NODE_INDEX (from 1) and CI_NODE_TOTAL; CI_NODE_TOTAL=1 alone is a job
//               that is not parallel
//   CircleCI    CIRCLE_NODE_INDEX (from 0) and CIRCLE_NODE_TOTAL
//   Buildkite   BUILDKITE_PARALLEL_JOB (from 0) and BUILDKITE_PARALLEL_JOB_COUNT
//   Kubernetes  JOB_COMPLETION_INDEX (from 0) of an indexed Job, which sets no total: the
//               Job's completions come as `count` (--shard-count)
// Bazel's TEST_SHARD_INDEX and TEST_TOTAL_SHARDS are read whether or not auto is asked for
// (run/TestEnvironment.h). Nothing set: no shard. Throws UsageError for one variable of a
// pair without the other, a value that is no whole number, an index out of range.
std::optional<EnvironmentShard>
ShardFromEnvironment(const std::function<const char*(const char*)>& lookup,
                     std::optional<std::size_t> count = std::nullopt);

} // namespace TeluvConsole
