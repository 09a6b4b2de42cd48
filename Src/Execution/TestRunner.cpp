#include "Execution/TestRunner.h"

#include "Checks/CaseNodes.h"
#include "Execution/ReturnedFailure.h"
#include "Execution/TestTimer.h"
#include "Execution/Trace.h"

#include <Teluv/RunObserver.h>
#include <Teluv/TestCaseBase.h>
#include <Teluv/TestContext.h>
#include <Teluv/TestFailure.h>

namespace Teluv
{

TestRunner::TestRunner(TestContext& context, RunObserver* observer,
                       CaseReportObserver* reportObserver)
    : mContext(&context), mObserver(observer), mReportObserver(reportObserver)
{
}

// The logs go first, then the current path; nothing is written.
TestRunner::~TestRunner() = default;

bool TestRunner::VisitEnterSelf(TestSuite& inTestSuite)
{
    // The qualifier answers false only for a suite that failed its check and must be
    // skipped (the host's error returned instead of throwing).
    const bool usable = TestQualifier::VisitEnterSelf(inTestSuite);
    return usable && !mContext->IsSequenceTerminated();
}

bool TestRunner::VisitLeaveSelf(TestSuite& inTestSuite)
{
    TestQualifier::VisitLeaveSelf(inTestSuite);
    return !mContext->IsSequenceTerminated();
}

bool TestRunner::VisitSelf(TestCaseBase& inTestCase)
{
    const std::u16string_view shownName = Qualify(inTestCase, mQualifiedName);
    // A disabled case is passed over as if it were not selected, before a case selector
    // sees it, so that it takes no index that a runnable case would be handed out under.
    const OfferedCase offered = CheckSupport::OfferOf(inTestCase);
    if (!offered.disabled && mContext->IsSelected(mQualifiedName, offered))
    {
        const std::uint32_t nameHash = mLogTexts.Prepare(mQualifiedName);
        const bool verbose = mContext->IsVerbose();
        // The shown name (the path below the root suite, then the case's own name) is the
        // end of the qualified name, which stays as it is until the case has run.
        if (verbose)
        {
            UTF16OutputStream& out = mContext->TraceOut();
            Trace::EndLine(Trace::Literal(out, u"Running: ") << shownName);
        }
        if (mObserver != nullptr)
        {
            mObserver->CaseStarted(mQualifiedName, shownName);
        }
        RunTest(inTestCase, mQualifiedName, shownName, nameHash);
    }
    return !mContext->IsSequenceTerminated();
}

// Apart from the reporting around it, and never inlined there: a failing case's exception
// is unwound up to this frame, and the unwinder reads the frame's whole call-frame program
// up to the call, at each of its two passes; this frame's program is short.
RunObserver::Outcome TestRunner::Execute(TestCaseBase& inTestCase, const UTF16String& qualifiedName)
{
    // The timer stops as the run of the case ends, whichever way, so the elapsed time is
    // always the log's first line of this run, before the outcome. The pass is recorded
    // inside the block: if recording it throws, the case counts as failed.
    // The case may hand its failure back instead of throwing it; a run nested in the case
    // offers its own slot and gives this one back when it ends.
    struct Offer
    {
        ReturnedFailure* outer = ReturnedFailure::Offered();
        ~Offer() { ReturnedFailure::Offer(outer); }
    } const offer;
    mReturned.offeredTo = &inTestCase;
    mReturned.failed = false;
    ReturnedFailure::Offer(&mReturned);
    TestTimer timer(mLog);
    try
    {
        inTestCase.Run(*mContext);
        if (mReturned.failed)
        {
            timer.Stop();
            // As the failure's Message() reads, up to its first zero unit.
            mLog.Write(std::u16string_view(mReturned.message.c_str()));
            mContext->AddFailedTest(qualifiedName);
            return RunObserver::Outcome::Failed;
        }
        mContext->AddPassedTest(qualifiedName);
        timer.Stop();
        return RunObserver::Outcome::Passed;
    }
    catch (const TestFailure& failure)
    {
        timer.Stop();
        mLog.Write(failure);
        mContext->AddFailedTest(qualifiedName);
        return RunObserver::Outcome::Failed;
    }
    catch (const TestSkipped& skipped)
    {
        timer.Stop();
        mLog.Write(skipped);
        mContext->AddSkippedTest(qualifiedName);
        return RunObserver::Outcome::Skipped;
    }
    catch (const TestError& error)
    {
        timer.Stop();
        mLog.Write(error);
        mContext->AddFailedTest(qualifiedName);
        mContext->TerminateSequence();
        return RunObserver::Outcome::Error;
    }
    catch (const Exception& exception)
    {
        timer.Stop();
        mLog.Write(exception);
        mContext->AddFailedTest(qualifiedName);
        mContext->TerminateSequence();
        return RunObserver::Outcome::Exception;
    }
    catch (...)
    {
        timer.Stop();
        mLog.Write(u"Unknown Error!");
        mContext->AddFailedTest(qualifiedName);
        mContext->TerminateSequence();
        return RunObserver::Outcome::Unknown;
    }
}

// The qualified name is the one VisitSelf formed a moment ago; nothing can change it in
// between, so it is passed on rather than formed again, with the hash its log's entry is
// found by (prepared early, so that the entry's slot is in the cache by now).
void TestRunner::RunTest(TestCaseBase& inTestCase, const UTF16String& qualifiedName,
                         std::u16string_view shownName, std::uint32_t nameHash)
{
    const LogTexts::Id saved = mLogTexts.Find(qualifiedName, nameHash);
    TestLog& log = mLog;
    const std::u16string_view earlier = mLogTexts.Text(saved);
    log.Begin(earlier);
    const std::size_t earlierText = earlier.size();
    const RunObserver::Outcome outcome = Execute(inTestCase, qualifiedName);
    // Kept for a later case of the same name. A first pass leaves nothing in the log but its
    // elapsed time.
    if (outcome == RunObserver::Outcome::Passed && earlierText == 0)
    {
        mLogTexts.SetTicks(saved, log.Ticks());
    }
    else
    {
        mLogTexts.SetText(saved, log.Text());
    }
    if (mReportObserver != nullptr)
    {
        const CaseReport report{qualifiedName, shownName,     outcome,
                                log.Ticks(),   log.Message(), log.Reason(),
                                log.Text().substr(earlierText)};
        mReportObserver->CaseReported(report);
    }
    if (mObserver != nullptr)
    {
        mObserver->CaseFinished(qualifiedName, outcome, log.Text().substr(earlierText));
    }

    UTF16OutputStream& out = mContext->TraceOut();
    if (mContext->IsVerbose())
    {
        out << log;
        Trace::EndLine(out);
    }
    if (mContext->IsSequenceTerminated())
    {
        Trace::EndLine(Trace::Literal(out, u"Test sequence terminated!"));
    }
}

} // namespace Teluv
