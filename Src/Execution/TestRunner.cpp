#include "Execution/TestRunner.h"

#include "Execution/TestTimer.h"
#include "Execution/Trace.h"

#include <Teluv/RunObserver.h>
#include <Teluv/TestCaseBase.h>
#include <Teluv/TestContext.h>
#include <Teluv/TestFailure.h>

namespace Teluv
{

TestRunner::TestRunner(TestContext& context, RunObserver* observer)
    : mContext(&context), mObserver(observer)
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
    UTF16String qualifiedName = CurrentPath();
    qualifiedName += inTestCase.Name();
    if (mContext->IsSelected(qualifiedName))
    {
        const bool verbose = mContext->IsVerbose();
        if (verbose || mObserver != nullptr)
        {
            // The name users see: the path below the root suite, then the case's own name.
            const UTF16String shownName = RelativePath() + inTestCase.Name();
            if (verbose)
            {
                UTF16OutputStream& out = mContext->TraceOut();
                Trace::EndLine(Trace::Literal(out, "Running: ") << shownName);
            }
            if (mObserver != nullptr)
            {
                mObserver->CaseStarted(qualifiedName, shownName);
            }
        }
        RunTest(inTestCase, qualifiedName);
    }
    return !mContext->IsSequenceTerminated();
}

// The qualified name is the one VisitSelf formed a moment ago; nothing can change it in
// between, so it is passed on rather than formed again.
void TestRunner::RunTest(TestCaseBase& inTestCase, const UTF16String& qualifiedName)
{
    TestLog& log = LogFor(qualifiedName);
    const std::size_t earlierText = log.Text().size();
    RunObserver::Outcome outcome = RunObserver::Outcome::Passed;
    try
    {
        // The timer is destroyed as an exception leaves the block, so the elapsed time is
        // always the log's first line of this run, before the outcome. The pass is
        // recorded inside the block: if recording it throws, the case counts as failed.
        TestTimer timer(log);
        inTestCase.Run(*mContext);
        mContext->AddPassedTest(qualifiedName);
    }
    catch (const TestFailure& failure)
    {
        log.Write(failure);
        mContext->AddFailedTest(qualifiedName);
        outcome = RunObserver::Outcome::Failed;
    }
    catch (const TestError& error)
    {
        log.Write(error);
        mContext->AddFailedTest(qualifiedName);
        mContext->TerminateSequence();
        outcome = RunObserver::Outcome::Error;
    }
    catch (const Exception& exception)
    {
        log.Write(exception);
        mContext->AddFailedTest(qualifiedName);
        mContext->TerminateSequence();
        outcome = RunObserver::Outcome::Exception;
    }
    catch (...)
    {
        log.Write(kestova::utility::AsciiToUTF16("Unknown Error!", 14));
        mContext->AddFailedTest(qualifiedName);
        mContext->TerminateSequence();
        outcome = RunObserver::Outcome::Unknown;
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
        Trace::EndLine(Trace::Literal(out, "Test sequence terminated!"));
    }
}

TestLog& TestRunner::LogFor(const UTF16String& qualifiedName)
{
    return mLogs.try_emplace(qualifiedName, qualifiedName).first->second;
}

} // namespace Teluv
