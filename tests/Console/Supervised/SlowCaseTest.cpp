// A supervised case that runs long is named on standard error while it runs, in the words
// the in-process run uses.
#include "Launch.h"
#include "Support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <fstream>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

namespace
{

using SupervisedTesting::Launched;
using TeluvTesting::TemporaryDirectory;

// Runs a case that blocks until a file appears, once with --jobs 2 and once with --isolate, with a
// slow-case threshold of 0.2 s. The test waits for the notice on standard error, then creates the
// file that releases the case, and last collects both streams and the exit status. That order
// matters: released sooner, the case could end before any notice is due.
struct Mode
{
    const char* name;
    std::vector<std::string> options;
};

void PrintTo(const Mode& mode, std::ostream* out)
{
    *out << mode.name;
}

class SlowCaseTest : public testing::TestWithParam<Mode>
{
};

TEST_P(SlowCaseTest, IsNamedWhileItRunsAndTheTranscriptIsUnchanged)
{
    TemporaryDirectory directory;
    std::vector<std::string> environment = SupervisedTesting::FaultEnvironment();
    environment.push_back("TELUV_FAULTS_DIR=" + directory.Path());
    std::vector<std::string> arguments = GetParam().options;
    arguments.insert(arguments.end(), {"--slow-after", "0.2", "--module", TELUV_FAULTS_MODULE,
                                       "-c", "test.run Slow"});
    Launched console(TELUV_CONSOLE, arguments, environment);
    // The case runs until released: the line comes while it runs, never after.
    ASSERT_TRUE(console.WaitForError("teluv-console: still running: root.Slow.Waits ("));
    // The temporary stream is destroyed at the end of this statement, so the file is closed and
    // complete before Finish starts to wait.
    std::ofstream(directory / "released") << "go\n";
    const SupervisedTesting::Finished result = console.Finish();
    EXPECT_EQ(result.exitStatus, 0) << result.out << result.err;
    // regex_match has to cover the whole of standard error: one notice or several in a row pass,
    // and any other line fails.
    EXPECT_TRUE(std::regex_match(
        result.err, std::regex("(teluv-console: still running: root\\.Slow\\.Waits \\(\\d+ s\\); "
                               "Ctrl-C to stop\n)+")))
        << result.err;
    EXPECT_NE(result.out.find("Running: Slow.Waits\n"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("    2 test(s) were run.\n    0 test(s) failed.\n"), std::string::npos)
        << result.out;
}

INSTANTIATE_TEST_SUITE_P(Modes, SlowCaseTest,
                         testing::Values(Mode{"Jobs2", {"--jobs", "2"}},
                                         Mode{"Isolate", {"--isolate"}}),
                         [](const testing::TestParamInfo<Mode>& info) { return info.param.name; });

} // namespace
