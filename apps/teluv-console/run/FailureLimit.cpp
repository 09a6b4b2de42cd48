/*
 * Links two roles through one counter: CaseFinished raises mFailed, and Selects compares it with
 * the limit before asking the next selector. A case's result therefore has to arrive before the
 * following case is offered, or one more would run. RunStarted resets both counts, so each run has
 * the full limit.
 */
#include "run/FailureLimit.h"

#include <kestova/utility/StringConversion.h>

namespace TeluvConsole
{

FailureLimit::FailureLimit(std::size_t limit, Teluv::CaseSelector& next, RunReport& reports,
                           Teluv::UTF16OutputStream& output)
    : mLimit(limit), mNext(next), mReports(reports), mOutput(output)
{
    const std::string reason = Reason(limit);
    mReason.assign(reason.begin(), reason.end());
}

std::string FailureLimit::Reason(std::size_t limit)
{
    return "Not run: stopped after " + std::to_string(limit) + " failure(s) (--max-failures)";
}

std::string FailureLimit::NotRunLine(std::size_t notRun, std::size_t limit)
{
    return "    " + std::to_string(notRun) + " test(s) not run (stopped after " +
           std::to_string(limit) + " failure(s)).";
}

bool FailureLimit::Selects(const Teluv::UTF16String& qualifiedName, std::size_t index)
{
    // A limit of 2 lets cases through at 0 and 1 failures; a limit of 0 declines even the first.
    if (mFailed < mLimit)
    {
        return mNext.Selects(qualifiedName, index);
    }
    ++mNotRun;
    mReports.CaseFinished(
        NotRunResult(std::u16string(qualifiedName.begin(), qualifiedName.end()), mReason));
    return false;
}

void FailureLimit::RunStarted(const std::u16string&)
{
    mFailed = 0;
    mNotRun = 0;
}

void FailureLimit::CaseFinished(const CaseResult& result)
{
    mFailed += IsFailure(result.outcome) ? 1 : 0;
}

void FailureLimit::RunFinished(std::size_t, std::size_t, bool)
{
    // Reaching the limit on the last case leaves nothing declined, so no line is written.
    if (mNotRun > 0)
    {
        mOutput << kestova::utility::UTF8ToUTF16(NotRunLine(mNotRun, mLimit));
        kestova::EndLine(mOutput);
        mOutput.flush();
    }
}

} // namespace TeluvConsole
