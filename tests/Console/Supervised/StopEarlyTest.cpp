// --max-failures in supervised runs: no case is handed out once the limit is reached, the
// case in hand finishes, and the summary and the reports say how many were not run.
#include "Launch.h"
#include "Support/TemporaryDirectory.h"
#include "Support/Transcript.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace
{

using SupervisedTesting::Console;
using SupervisedTesting::Finished;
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

} // namespace
