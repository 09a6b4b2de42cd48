// Trees and paths far larger than a host's tests, at sizes that take a second or less:
// every walk completes, with the right counts and the whole text.
#include "Support/DriverRuns.h"
#include "Support/TailStream.h"
#include "Support/TestCases.h"

#include <kestova/console/CommandRegistry.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

using TeluvHardening::CaseReport;
using TeluvHardening::ExpectSameText;
using TeluvHardening::RecordingObserver;
using TeluvHardening::RunTranscript;
using TeluvHardening::TailStream;
using TeluvTesting::Case;
using TeluvTesting::Readable;

constexpr std::size_t kDepth = 10000;
constexpr std::size_t kChildren = 100000;
constexpr std::size_t kFailEvery = 1000;
constexpr std::size_t kLongName = 1000000;

// A chain of kDepth suites named "d" down to the one case "Leaf".
Teluv::Test* MakeDeep()
{
    Teluv::Test* below = new Case("Leaf");
    for (std::size_t level = 0; level < kDepth; ++level)
    {
        auto* suite = new Teluv::TestSuite("d");
        suite->AddTest(below);
        below = suite;
    }
    return below;
}

// One suite "Wide" of kChildren cases named by their index; every kFailEvery-th fails.
Teluv::Test* MakeWide()
{
    auto* wide = new Teluv::TestSuite("Wide");
    for (std::size_t index = 0; index < kChildren; ++index)
    {
        const std::string name = std::to_string(index);
        if (index % kFailEvery == kFailEvery - 1)
        {
            wide->AddTest(new Case(name.c_str(), [](Teluv::TestContext&)
                                   { Teluv::ThrowTestFailure("no", "Wide", 1, "Fail"); }));
        }
        else
        {
            wide->AddTest(new Case(name.c_str()));
        }
    }
    return wide;
}

class LongCase : public Teluv::TestCaseBase
{
public:
    LongCase() : TestCaseBase(Teluv::UTF16String(kLongName, u'n')) {}
    void Run(Teluv::TestContext&) override {}
};

// A suite "Long" of a case "Other" and a case whose name is kLongName code units 'n'.
Teluv::Test* MakeLong()
{
    return TeluvTesting::Suite("Long", {new Case("Other"), new LongCase});
}

class LargeTrees : public TeluvHardening::DriverTest
{
protected:
    void SetUp() override
    {
        DriverTest::SetUp();
        Teluv::TestDriver::SetRunObserver(&observer);
    }

    Teluv::TestDriver& Driver(kestova::UTF16OutputStream& out)
    {
        Teluv::TestDriver& driver = *Teluv::TestDriver::Instance();
        driver.Context().SetTraceOut(out);
        return driver;
    }

    RecordingObserver observer;
};

TEST_F(LargeTrees, ATreeTenThousandSuitesDeepIsListedRunAndDestroyed)
{
    const TeluvHardening::ScopedRegistration registration(u"deep", MakeDeep);
    Teluv::TestRegistry::InstallRegisteredTests();
    std::string shown;
    for (std::size_t level = 0; level < kDepth; ++level)
    {
        shown += "d.";
    }
    shown += "Leaf";

    TailStream listing;
    Driver(listing).List(u"d");
    ExpectSameText(listing.Text(), "Installed tests (d):\n--------------------\n" + shown + "\n\n");

    TailStream run;
    Driver(run).Run(u"");
    ExpectSameText(run.Text(), RunTranscript("", CaseReport(shown), {}, 1));
    EXPECT_EQ(observer.testsRun, 1u);
    // TearDown's Terminate destroys the chain from the top.
}

TEST_F(LargeTrees, ASuiteOfAHundredThousandCasesRunsThemAllInOrder)
{
    const TeluvHardening::ScopedRegistration registration(u"wide", MakeWide);
    Teluv::TestRegistry::InstallRegisteredTests();

    std::string reports;
    std::vector<std::string> failed;
    const std::string failure = "no; file: Wide; line: 1; function: Fail";
    for (std::size_t index = 0; index < kChildren; ++index)
    {
        const std::string name = "Wide." + std::to_string(index);
        const bool fails = index % kFailEvery == kFailEvery - 1;
        reports += CaseReport(name, {}, fails ? &failure : nullptr);
        if (fails)
        {
            failed.push_back("root." + name);
        }
    }
    TailStream out;
    Driver(out).Run(u"Wide");
    ExpectSameText(out.Text(), RunTranscript("Wide", reports, failed, kChildren));
    EXPECT_EQ(observer.outcomes.size(), kChildren);
    EXPECT_EQ(observer.testsRun, kChildren);
    EXPECT_EQ(observer.testsFailed, kChildren / kFailEvery);
}

TEST_F(LargeTrees, APathOfAMillionCodeUnitsSelectsExactlyWhatItNames)
{
    const TeluvHardening::ScopedRegistration registration(u"long", MakeLong);
    Teluv::TestRegistry::InstallRegisteredTests();
    const std::string name(kLongName, 'n');

    // One code unit longer than the long case's path: nothing is selected.
    const Teluv::UTF16String tooLong = u"Long." + Teluv::UTF16String(kLongName + 1, u'n');
    TailStream nothing;
    Driver(nothing).Run(tooLong);
    ExpectSameText(nothing.Text(), RunTranscript(Readable(tooLong), "", {}, 0));
    EXPECT_EQ(observer.testsRun, 0u);

    // The whole path, typed at the console: the long case alone.
    Teluv::UnitTesting::Initialize();
    TailStream exact;
    kestova::console::CommandRegistry::Execute(
        u"test.run long." + Teluv::UTF16String(kLongName, u'n'), exact);
    ExpectSameText(exact.Text(), RunTranscript("long." + name, CaseReport("Long." + name), {}, 1));
    EXPECT_EQ(observer.testsRun, 1u);

    // Half of it, listed: still only the long case.
    const std::string half = "Long." + name.substr(0, kLongName / 2);
    TailStream listing;
    Driver(listing).List(Teluv::UTF16String(half.begin(), half.end()));
    const std::string heading = "Installed tests (" + half + "):";
    ExpectSameText(listing.Text(),
                   heading + "\n" + std::string(heading.size(), '-') + "\nLong." + name + "\n\n");
    Teluv::UnitTesting::Terminate();
}

} // namespace
