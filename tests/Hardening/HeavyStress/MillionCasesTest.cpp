// A run of a million cases: too slow for the ordinary suite (tools/run-stress runs it).
#include "Support/DriverRuns.h"
#include "Support/TailStream.h"
#include "Support/TestCases.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

using TeluvTesting::Case;

// Both counts are 1000, so a running number splits into suite and case by division and remainder:
// 9999 is case 999 of suite 9.
constexpr std::size_t kSuites = 1000;
constexpr std::size_t kCasesPerSuite = 1000;
constexpr std::size_t kCases = kSuites * kCasesPerSuite;
constexpr std::size_t kFailEvery = 10000;

// "Million" holds suites "0" to "999", each holding cases "0" to "999"; the case whose
// running number is a multiple of kFailEvery, less one, fails.
Teluv::Test* MakeMillion()
{
    auto* million = new Teluv::TestSuite("Million");
    for (std::size_t suite = 0; suite < kSuites; ++suite)
    {
        auto* group = new Teluv::TestSuite(std::to_string(suite));
        for (std::size_t index = 0; index < kCasesPerSuite; ++index)
        {
            const std::string name = std::to_string(index);
            // Running numbers start at 0, so the first failure is 9999 and the last 999999, which
            // makes 100 in all. Because 10000 is a multiple of the suite size, each one is case
            // "999", in suites 9, 19 and so on up to 999.
            if ((suite * kCasesPerSuite + index) % kFailEvery == kFailEvery - 1)
            {
                group->AddTest(new Case(name.c_str(), [](Teluv::TestContext&)
                                        { Teluv::ThrowTestFailure("no", "Million", 1, "Fail"); }));
            }
            else
            {
                group->AddTest(new Case(name.c_str()));
            }
        }
        million->AddTest(group);
    }
    return million;
}

class MillionCases : public TeluvHardening::DriverTest
{
};

TEST_F(MillionCases, ARunOfAMillionCasesRunsEveryOneAndCountsThemRight)
{
    // The registration has to exist before the registered tests are installed, or the driver would
    // find no "Million" to run.
    const TeluvHardening::ScopedRegistration registration(u"million", MakeMillion);
    Teluv::TestRegistry::InstallRegisteredTests();
    TeluvHardening::RecordingObserver observer;
    Teluv::TestDriver::SetRunObserver(&observer);

    std::string summary = "\nTest Summary:\n    " + std::to_string(kCases) +
                          " test(s) were run.\n    " + std::to_string(kCases / kFailEvery) +
                          " test(s) failed.\n    Failed tests:\n";
    // Builds the list in running order, the order in which the cases fail: "root.Million.9.999"
    // first, "root.Million.999.999" last.
    for (std::size_t failed = kFailEvery - 1; failed < kCases; failed += kFailEvery)
    {
        summary += "        root.Million." + std::to_string(failed / kCasesPerSuite) + "." +
                   std::to_string(failed % kCasesPerSuite) + "\n";
    }
    // Sized to the expected summary, so that only the end of the output is compared; the lines
    // before it are checked by their number alone.
    TeluvHardening::TailStream out(summary.size());
    Teluv::TestDriver* driver = Teluv::TestDriver::Instance();
    driver->Context().SetTraceOut(out);
    driver->Run(u"Million");

    EXPECT_EQ(observer.outcomes.size(), kCases);
    EXPECT_EQ(observer.testsRun, kCases);
    EXPECT_EQ(observer.testsFailed, kCases / kFailEvery);
    EXPECT_FALSE(observer.terminated);
    TeluvHardening::ExpectSameText(out.Text(), summary);
    // Heading 2, three per case and one more per failure, the summary's own.
    const std::size_t summaryLines = 1 + 4 + kCases / kFailEvery;
    // The summary has a blank line, four fixed lines and 100 names, 105 in all; with the heading
    // and reports that gives 2 + 3000000 + 100 + 105 = 3000207.
    EXPECT_EQ(out.Buffer().Lines(), 2 + 3 * kCases + kCases / kFailEvery + summaryLines);
}

} // namespace
