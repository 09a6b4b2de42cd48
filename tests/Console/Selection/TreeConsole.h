#pragma once

// The console over a tree the module builds from TELUV_SELECTION_TREE, and the pieces of
// its transcript the selection tests compare.
#include "Support/Process.h"

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace SelectionTesting
{

using Arguments = std::vector<std::string>;

// A file's whole text (a report the console wrote), empty when there is none.
inline std::string Read(const std::string& path)
{
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The variables of a test runner's protocol, which must not leak in from outside.
inline const char* const kRunnerVariables[] = {
    "TEST_TOTAL_SHARDS", "TEST_SHARD_INDEX",         "TEST_SHARD_STATUS_FILE",
    "XML_OUTPUT_FILE",   "TESTBRIDGE_TEST_ONLY",     "TEST_PREMATURE_EXIT_FILE",
    "TEST_TMPDIR",       "TMPDIR"};

// The console over a tree, with `environment` ("NAME=value") on top of one without them.
inline TeluvTesting::ProcessResult Console(const std::string& tree, Arguments arguments,
                                           const Arguments& environment = {})
{
    Arguments changes(std::begin(kRunnerVariables), std::end(kRunnerVariables));
    changes.push_back("TELUV_SELECTION_TREE=" + tree);
    changes.insert(changes.end(), environment.begin(), environment.end());
    Arguments command{"--module", TELUV_TREE_MODULE};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return TeluvTesting::RunProcessWithEnvironment(TELUV_CONSOLE, command, changes);
}

// The cases a run's transcript shows, in order.
inline std::vector<std::string> RunCases(const std::string& transcript)
{
    std::vector<std::string> cases;
    std::istringstream lines(transcript);
    for (std::string line; std::getline(lines, line);)
    {
        if (line.rfind("Running: ", 0) == 0)
        {
            cases.push_back(line.substr(9));
        }
    }
    return cases;
}

inline std::string Summary(std::size_t run, std::size_t failed)
{
    return "Test Summary:\n    " + std::to_string(run) + " test(s) were run.\n    " +
           std::to_string(failed) + " test(s) failed.\n";
}

} // namespace SelectionTesting
