// --order longest-first in supervised runs: the cases that took longest before start first,
// and the transcript keeps the tree's order.
#include "Launch.h"
#include "Support/TemporaryDirectory.h"
#include "Support/Transcript.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace
{

using TeluvTesting::TemporaryDirectory;

TEST(LongestFirst, StartsTheLongestRecordedCasesFirstAndWritesTheTreesOrder)
{
    TemporaryDirectory directory;
    // E and C took longest; F has no duration and counts the median.
    std::ofstream(directory / "earlier.xml") << R"(<testsuites><testsuite name="t">
<testcase classname="Order" name="A" time="0.001"/>
<testcase classname="Order" name="B" time="0.002"/>
<testcase classname="Order" name="C" time="5.0"/>
<testcase classname="Order" name="D" time="0.003"/>
<testcase classname="Order" name="E" time="9.0"/>
</testsuite></testsuites>
)";
    const SupervisedTesting::Finished result = SupervisedTesting::Console(
        {"--jobs", "2", "--order", "longest-first", "--durations-from", directory / "earlier.xml",
         "--no-history", "--module", TELUV_FAULTS_MODULE, "-c", "test.run Order"},
        {"TELUV_FAULTS_DIR=" + directory.Path()});
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(result.err, "");
    std::string expected = "Running tests (Order):\n----------------------\n";
    for (const char* name : {"A", "B", "C", "D", "E", "F"})
    {
        expected += std::string("Running: Order.") + name + "\nElapsed Time: <ticks> clock ticks.\n\n";
    }
    expected += "\nTest Summary:\n    6 test(s) were run.\n    0 test(s) failed.\n";
    EXPECT_EQ(TeluvTesting::WithTicksMasked(result.out), expected);
    // The long cases go out first, each alone: E is the first case of its worker, and C the
    // first of its own or the next of E's. Which worker is quicker is theirs to say.
    std::map<std::string, std::string> byWorker; // the cases each process ran, in order
    std::istringstream lines(SupervisedTesting::ReadFile(directory / "started"));
    std::string cases;
    for (std::string pid, name; lines >> pid >> name;)
    {
        byWorker[pid] += name;
        cases += name;
    }
    std::sort(cases.begin(), cases.end());
    EXPECT_EQ(cases, "ABCDEF");
    bool eFirst = false;
    bool cNext = false;
    for (const auto& [pid, ran] : byWorker)
    {
        eFirst = eFirst || ran.front() == 'E';
        cNext = cNext || ran.front() == 'C' || ran.rfind("EC", 0) == 0;
    }
    EXPECT_TRUE(eFirst && cNext) << SupervisedTesting::ReadFile(directory / "started");
}

TEST(LongestFirst, InThisProcessTheTreesOrderStaysWithAWarning)
{
    TemporaryDirectory directory;
    const SupervisedTesting::Finished result = SupervisedTesting::Console(
        {"--order", "longest-first", "--no-history", "--module", TELUV_FAULTS_MODULE, "-c",
         "test.run Order"},
        {"TELUV_FAULTS_DIR=" + directory.Path()});
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.err, "teluv-console: warning: --order longest-first orders supervised runs "
                          "(--jobs, --isolate); this process runs the cases in the tree's order\n");
    std::istringstream lines(SupervisedTesting::ReadFile(directory / "started"));
    std::string cases;
    for (std::string pid, name; lines >> pid >> name;)
    {
        cases += name;
    }
    EXPECT_EQ(cases, "ABCDEF");
}

} // namespace
