#pragma once

#include "cli/CommandLine.h"

#include <optional>
#include <string>

namespace TeluvConsole
{

class Console;

// What a test runner tells a test program through its environment (Bazel's test protocol:
// shards, the XML report, a filter, marker files, scratch space), applied to the console.
class TestEnvironment
{
public:
    using Lookup = char* (*)(const char*);

    // Fills in what the command line left open: the shard from TEST_TOTAL_SHARDS and
    // TEST_SHARD_INDEX, --junit from XML_OUTPUT_FILE, the default path from
    // TESTBRIDGE_TEST_ONLY (and, without -c, one "test.run" line). Checks the shard,
    // wherever it came from. Throws UsageError for bad values.
    static TestEnvironment Apply(Options& options, Lookup lookup);

    // At start: creates the premature-exit marker, touches the shard status file when the
    // run is sharded, points TMPDIR at TEST_TMPDIR. False (with the error reported) when a
    // file the runner asked for could not be written.
    bool Begin(Console& console);
    // At a normal end: removes the premature-exit marker.
    void End() noexcept;

private:
    std::optional<std::string> mPrematureExitFile;
    std::optional<std::string> mShardStatusFile;
    std::optional<std::string> mTemporaryDirectory;
    bool mSharded = false;
};

// Where the console keeps files of its own during a run: TEST_TMPDIR under a test runner,
// else TMPDIR, else /tmp.
std::string ScratchDirectory();

} // namespace TeluvConsole
