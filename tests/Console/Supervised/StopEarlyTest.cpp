// --max-failures in supervised runs: no case is handed out once the limit is reached, the
// case in hand finishes, and the summary and the reports say how many were not run.
#include "Launch.h"
#include "Support/TemporaryDirectory.h"
#include "Support/Transcript.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace
{

using SupervisedTesting::Console;
using SupervisedTesting::Finished;
using SupervisedTesting::Launched;
using TeluvTesting::TemporaryDirectory;
using TeluvTesting::WithTicksMasked;

const std::vector<std::string> kRuns = {"--max-failures", "1", "--no-history", "--module",
                                        TELUV_TREES_MODULE, "-c", "test.run Failure", "-c",
                                        "test.run Nesting"};

std::vector<std::string> With(std::vector<std::string> first, const std::vector<std::string>& rest)
{
    first.insert(first.end(), rest.begin(), rest.end());
    return first;
}

// One worker runs the cases in tree order, so it stops where the in-process run stops.
TEST(StopEarly, OneWorkerOrIsolatedStopsWhereTheInProcessRunStops)
{
    const Finished inProcess = Console(kRuns);
    ASSERT_NE(inProcess.out.find("    1 test(s) not run (stopped after 1 failure(s)).\n"),
              std::string::npos)
        << inProcess.out;
    ASSERT_NE(inProcess.out.find("    4 test(s) not run (stopped after 1 failure(s)).\n"),
              std::string::npos)
        << inProcess.out;
    for (const std::vector<std::string>& mode :
         {std::vector<std::string>{"--jobs", "1"}, std::vector<std::string>{"--isolate"}})
    {
        SCOPED_TRACE(mode.front());
        TemporaryDirectory directory;
        const Finished supervised =
            Console(With(With(mode, {"--junit", directory / "report.xml"}), kRuns));
        EXPECT_EQ(WithTicksMasked(supervised.out), WithTicksMasked(inProcess.out));
        EXPECT_EQ(supervised.err, inProcess.err);
        EXPECT_EQ(supervised.exitStatus, inProcess.exitStatus);
        const std::string report = SupervisedTesting::ReadFile(directory / "report.xml");
        EXPECT_NE(report.find("name=\"Last\""), std::string::npos) << report;
        EXPECT_NE(report.find("Not run: stopped after 1 failure(s) (--max-failures)"),
                  std::string::npos)
            << report;
    }
}

// Several workers may each have a case in hand when the limit is reached: those finish,
// and every selected case is either run or counted as not run.
TEST(StopEarly, WithSeveralWorkersEveryCaseIsRunOrCountedAsNotRun)
{
    const Finished result = Console(With({"--jobs", "3"}, kRuns));
    EXPECT_EQ(result.exitStatus, 1);
    const std::regex summary(R"(    (\d+) test\(s\) were run\.\n    (\d+) test\(s\) failed\.\n)"
                             R"((?:    Failed tests:\n(?:        \S+\n)+)?)"
                             R"((?:    (\d+) test\(s\) not run \(stopped after 1 failure\(s\)\)\.\n)?)");
    std::vector<int> accounted;
    for (auto match = std::sregex_iterator(result.out.begin(), result.out.end(), summary);
         match != std::sregex_iterator(); ++match)
    {
        EXPECT_GE(std::stoi((*match)[2]), 1);
        accounted.push_back(std::stoi((*match)[1]) +
                            ((*match)[3].matched ? std::stoi((*match)[3]) : 0));
    }
    EXPECT_EQ(accounted, (std::vector<int>{3, 5})) << result.out;
}

// A signal after the limit: the case still running is interrupted, and the cases the limit
// had already given up on keep its reason, as the first stop.
TEST(StopEarly, ASignalAfterTheLimitLeavesTheLimitsReasonToWhatItGaveUpOn)
{
    TemporaryDirectory directory;
    std::vector<std::string> environment = SupervisedTesting::FaultEnvironment();
    environment.push_back("TELUV_FAULTS_DIR=" + directory.Path());
    Launched console(TELUV_CONSOLE,
                     {"--jobs", "2", "--max-failures", "1", "--no-history", "--junit",
                      directory / "report.xml", "--module", TELUV_FAULTS_MODULE, "-c",
                      "test.run Limit"},
                     environment);
    // Written once its failure is settled, which is when the limit is reached.
    ASSERT_TRUE(console.WaitForOutput("failed while Hang ran"));
    ASSERT_EQ(::kill(console.Pid(), SIGINT), 0);
    const Finished result = console.Finish();
    EXPECT_EQ(result.exitStatus, 128 + SIGINT) << result.err;

    const std::string report = SupervisedTesting::ReadFile(directory / "report.xml");
    std::vector<std::string> reasons;
    const std::regex notRun(R"re(<testcase [^>]*name="(\w+)"[^>]*>\s*<skipped message="([^"]*)")re");
    for (auto match = std::sregex_iterator(report.begin(), report.end(), notRun);
         match != std::sregex_iterator(); ++match)
    {
        reasons.push_back((*match)[1].str() + ": " + (*match)[2].str());
    }
    EXPECT_EQ(reasons, (std::vector<std::string>{
                           "A: Not run: stopped after 1 failure(s) (--max-failures)",
                           "B: Not run: stopped after 1 failure(s) (--max-failures)"}))
        << report;
    EXPECT_NE(report.find("Interrupted by signal 2"), std::string::npos) << report;
}

} // namespace
