// Cases of a client module that throw what no case should, write far too much, or change
// the run under its feet; the runner in the unit-testing library reports each as its table
// says and keeps the run's counts right.
#include "modules/HostileModule.h"

#include "Support/DriverRuns.h"

#include <kestova/oUTF16StringStream.h>
#include <kestova/utility/StringConversion.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

using Outcome = Teluv::RunObserver::Outcome;
using TeluvHardening::CaseReport;
using TeluvHardening::ExpectSameText;
using TeluvHardening::RecordingObserver;
using TeluvHardening::RunTranscript;
using TeluvTesting::WithTicksMasked;

class HostileCases : public TeluvHardening::DriverTest
{
protected:
    void SetUp() override
    {
        DriverTest::SetUp();
        Teluv::TestRegistry::InstallRegisteredTests();
        Teluv::TestDriver::SetRunObserver(&observer);
    }

    std::string Run(const std::string& path, kestova::oUTF16StringStream& out)
    {
        Teluv::TestDriver* driver = Teluv::TestDriver::Instance();
        driver->Context().SetTraceOut(out);
        driver->Run(kestova::utility::UTF8ToUTF16(path));
        return WithTicksMasked(out.View());
    }

    TeluvHardening::ScopedRegistration registration{u"hostile", MakeHostileTree};
    RecordingObserver observer;
    kestova::oUTF16StringStream out;
};

struct Misbehaviour
{
    const char* suite;
    std::string outcomeLine;
    Outcome outcome;

    friend void PrintTo(const Misbehaviour& m, std::ostream* os) { *os << m.suite; }
};

std::string HugeMessage()
{
    return HostileModule::kHugeBegin + std::string(HostileModule::kHugeUnits, 'x') +
           HostileModule::kHugeEnd;
}

class HostileOutcomes : public HostileCases, public ::testing::WithParamInterface<Misbehaviour>
{
};

// A failed check lets the run go on to "After"; anything else ends it after "Case".
TEST_P(HostileOutcomes, AreReportedAsTheRunnersTableSaysWithTheRightCounts)
{
    const Misbehaviour& m = GetParam();
    const std::string suite = std::string("Hostile.") + m.suite;
    const bool goesOn = m.outcome == Outcome::Failed;

    std::string reports = CaseReport(suite + ".Case", {}, &m.outcomeLine, !goesOn);
    if (goesOn)
    {
        reports += CaseReport(suite + ".After");
    }
    ExpectSameText(Run(suite, out),
                   RunTranscript(suite, reports, {"root." + suite + ".Case"}, goesOn ? 2 : 1));

    const std::vector<Outcome> outcomes =
        goesOn ? std::vector<Outcome>{m.outcome, Outcome::Passed} : std::vector<Outcome>{m.outcome};
    EXPECT_EQ(observer.outcomes, outcomes);
    EXPECT_EQ(observer.finished, 1);
    EXPECT_EQ(observer.testsRun, goesOn ? 2u : 1u);
    EXPECT_EQ(observer.testsFailed, 1u);
    EXPECT_EQ(observer.terminated, !goesOn);
}

INSTANTIATE_TEST_SUITE_P(
    Hostile, HostileOutcomes,
    ::testing::Values(Misbehaviour{"Int", "Unknown Error!", Outcome::Unknown},
                      Misbehaviour{"String", "Unknown Error!", Outcome::Unknown},
                      Misbehaviour{"RuntimeError", "Unknown Error!", Outcome::Unknown},
                      // throw_with_nested makes a type derived from the outer exception, so the
                      // outer one alone decides.
                      Misbehaviour{"NestedStandard", "Unknown Error!", Outcome::Unknown},
                      Misbehaviour{"NestedFailure", "outer failure", Outcome::Failed},
                      Misbehaviour{"NestedError", "class TestError!", Outcome::Error},
                      Misbehaviour{"NestedException", "outer exception", Outcome::Exception},
                      Misbehaviour{"EmptyText", "", Outcome::Exception},
                      Misbehaviour{"NullText", "", Outcome::Exception},
                      Misbehaviour{"EmptyFailure", "", Outcome::Failed},
                      // Longer than twice what the case's log holds when the outcome is written:
                      // the size at which the log's storage once overflowed.
                      Misbehaviour{"LongFailure", std::string(HostileModule::kLongUnits, 'y'),
                                   Outcome::Failed},
                      Misbehaviour{"LongExceptionText", std::string(HostileModule::kLongUnits, 'z'),
                                   Outcome::Exception},
                      Misbehaviour{"HugeFailure", HugeMessage(), Outcome::Failed}),
    [](const ::testing::TestParamInfo<Misbehaviour>& info) { return info.param.suite; });

TEST_F(HostileCases, MegabytesWrittenByACaseReachTheTraceStreamWhole)
{
    std::string flood;
    for (std::size_t index = 0; index < HostileModule::kFloodLines; ++index)
    {
        std::string line = "flood " + std::to_string(index);
        line.resize(HostileModule::kFloodLineUnits, '.');
        flood += line + "\n";
    }
    ExpectSameText(
        Run("Hostile.Flood", out),
        RunTranscript("Hostile.Flood",
                      CaseReport("Hostile.Flood.Case", flood) + CaseReport("Hostile.Flood.After"),
                      {}, 2));
    EXPECT_EQ(observer.testsRun, 2u);
    EXPECT_EQ(observer.testsFailed, 0u);
}

TEST_F(HostileCases, ATraceStreamSetDuringTheRunTakesEverythingThatFollows)
{
    kestova::oUTF16StringStream redirected;
    SetHostileRedirectTarget(&redirected);

    EXPECT_EQ(Run("Hostile.Redirect", out), "Running tests (Hostile.Redirect):\n"
                                            "---------------------------------\n"
                                            "Running: Hostile.Redirect.Case\n");
    EXPECT_EQ(WithTicksMasked(redirected.View()), "Elapsed Time: <ticks> clock ticks.\n"
                                                  "\n"
                                                  "Running: Hostile.Redirect.After\n"
                                                  "Elapsed Time: <ticks> clock ticks.\n"
                                                  "\n"
                                                  "\n"
                                                  "Test Summary:\n"
                                                  "    2 test(s) were run.\n"
                                                  "    0 test(s) failed.\n");
    // The host's next run writes where the case left the stream.
    EXPECT_EQ(&Teluv::TestDriver::Instance()->Context().TraceOut(), &redirected);
    SetHostileRedirectTarget(nullptr);
}

// A run started from inside a run would share its context: it would select the outer
// run's cases too and clear its records when it ended. The driver refuses it; the case
// that tried sees the refusal, which, being neither a failed check nor of the library's
// family, ends the run as the runner's table says.
TEST_F(HostileCases, ARunStartedFromACaseIsRefusedAndTheOuterRunStaysWhole)
{
    const Teluv::UTF16String nestedPath = u"Hostile.EmptyFailure";
    SetHostileNestedRunPath(&nestedPath);
    const std::string text = Run("Hostile.Recursive", out);
    SetHostileNestedRunPath(nullptr);

    ExpectSameText(text, R"(Running tests (Hostile.Recursive):
----------------------------------
Running: Hostile.Recursive.Case
Elapsed Time: <ticks> clock ticks.
Unknown Error!

Test sequence terminated!

Test Summary:
    1 test(s) were run.
    1 test(s) failed.
    Failed tests:
        root.Hostile.Recursive.Case
)");
    EXPECT_EQ(observer.testsRun, 1u);
    EXPECT_EQ(observer.testsFailed, 1u);
}

} // namespace
