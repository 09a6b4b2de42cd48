// The observer of case reports: every outcome's fields agree with the log the runner
// writes, a name run twice reports only its own run, and the report comes just before
// CaseFinished.
#include "Driver/DriverFixture.h"
#include "Support/TestCases.h"

#include <Teluv/RunObserver.h>
#include <Teluv/TestFailure.h>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace
{

using TeluvTesting::Case;
using TeluvTesting::Readable;
using Outcome = Teluv::RunObserver::Outcome;

// Each report with its fields written out; the views checked against the log they lie in.
class Recorder final : public Teluv::CaseReportObserver, public Teluv::RunObserver
{
public:
    // Turns one report into one line of text and adds a marker only where a check fails. A
    // comparison with plain expected lines therefore also proves that the views and the tick count
    // are right. The ticks themselves stay out of the line because they differ from run to run.
    void CaseReported(const Teluv::CaseReport& report) override
    {
        const std::u16string_view log = report.log;
        // An empty message passes without a look at its address. Any other must begin and end
        // within the log's own storage, so an equal text held elsewhere would be marked "outside
        // the log".
        const bool inLog =
            report.message.empty() ||
            (report.message.data() >= log.data() &&
             report.message.data() + report.message.size() <= log.data() + log.size());
        // The reason has to be the tail of the message, with both ending at the same address: "not
        // now" is the last seven units of "Skipped: not now".
        const bool inMessage =
            report.reason.empty() || report.reason.data() + report.reason.size() ==
                                         report.message.data() + report.message.size();
        // The log's first line rebuilt from the tick field. Below, rfind with position 0 can match
        // only at the start, which makes it a prefix test.
        const std::string elapsed =
            "Elapsed Time: " + std::to_string(report.ticks) + " clock ticks.\n";
        lines.push_back(
            Readable(report.qualifiedName) + " | " + Readable(report.shownName) + " | " +
            std::to_string(static_cast<int>(report.outcome)) + " | " + Readable(report.message) +
            " | " + Readable(report.reason) + (inLog && inMessage ? "" : " | outside the log") +
            (Readable(log).rfind(elapsed, 0) == 0 ? "" : " | ticks differ from the log"));
        // Both observer interfaces append to this one string, so it shows the order of calls
        // between them, which two separate records could not.
        calls += 'R';
    }
    void CaseFinished(const Teluv::UTF16String&, Outcome, std::u16string_view) override
    {
        calls += 'F';
    }

    std::vector<std::string> lines;
    std::string calls;
};

class CaseReportTest : public TeluvTesting::DriverFixture
{
protected:
    // The recorder is a local of the test body and is gone by now, so both pointers are cleared
    // before anything else can run with them.
    void TearDown() override
    {
        Teluv::TestDriver::SetCaseReportObserver(nullptr);
        Teluv::TestDriver::SetRunObserver(nullptr);
        DriverFixture::TearDown();
    }
};

// "Pass" is installed twice, on either side of a failure and a skip, so that a log carried over
// from its first run would show in the second line. The qualified name carries "root." and the
// shown name does not. A foreign exception reports outcome 4 with a fixed message, not the text
// "odd".
TEST_F(CaseReportTest, EveryOutcomeIsReportedAsFieldsBeforeItsCaseFinishes)
{
    Teluv::TestDriver& driver = Driver();
    auto* suite = TeluvTesting::Suite(
        "R", {new Case("Pass"),
              new Case("Fail", [](Teluv::TestContext&)
                       { throw Teluv::TestFailure(u"x == 1\nsecond line"); }),
              new Case("Skip", [](Teluv::TestContext&) { throw Teluv::TestSkipped(u"not now"); }),
              new Case("Pass"),
              new Case("Throw", [](Teluv::TestContext&) { throw std::runtime_error("odd"); })});
    driver.AddTest(suite);
    Recorder recorder;
    Teluv::TestDriver::SetCaseReportObserver(&recorder);
    Teluv::TestDriver::SetRunObserver(&recorder);
    driver.Run(u"R");

    EXPECT_EQ(recorder.lines, (std::vector<std::string>{
                                  "root.R.Pass | R.Pass | 0 |  | ",
                                  "root.R.Fail | R.Fail | 1 | x == 1\nsecond line | ",
                                  "root.R.Skip | R.Skip | 5 | Skipped: not now | not now",
                                  // The second of a name: its own run only.
                                  "root.R.Pass | R.Pass | 0 |  | ",
                                  "root.R.Throw | R.Throw | 4 | Unknown Error! | ",
                              }));
    // Five cases, each an R directly followed by its F.
    EXPECT_EQ(recorder.calls, "RFRFRFRFRF");
}

// The same tree is run twice on one driver, first without an observer and then with one. Since
// Text() masks the ticks, the two transcripts can be compared as they are.
TEST_F(CaseReportTest, ARunWithoutAReportObserverOrWithOnlyOneIsTheSame)
{
    Teluv::TestDriver& driver = Driver();
    driver.AddTest(TeluvTesting::Suite(
        "R", {new Case("Fail", [](Teluv::TestContext&) { throw Teluv::TestFailure(u"no"); })}));
    driver.Run(u"R");
    const std::string plain = Text();
    out.Clear();

    Recorder recorder;
    Teluv::TestDriver::SetCaseReportObserver(&recorder);
    driver.Run(u"R");
    EXPECT_EQ(Text(), plain);
    // Only the report observer was set, so the single case leaves an R and no F.
    EXPECT_EQ(recorder.calls, "R");
}

} // namespace
