#include "run/SupervisedTranscript.h"

#include <unordered_set>

namespace TeluvConsole
{

// In-process, a name installed twice shows the logs of its earlier runs in this run before
// its own; only such names keep their logs here.
void SupervisedTranscript::Begin(const Teluv::UTF16String& path,
                                 const std::vector<SelectedCase>& cases)
{
    mPath = path;
    mCases = &cases;
    mResults.resize(cases.size());
    std::unordered_set<std::u16string_view> seen;
    seen.reserve(cases.size());
    for (const SelectedCase& entry : cases)
    {
        if (!seen.insert(std::u16string_view(entry.qualifiedName)).second)
        {
            mDuplicates.emplace(
                Teluv::UTF16String(entry.qualifiedName.begin(), entry.qualifiedName.end()),
                std::u16string());
        }
    }
}

void SupervisedTranscript::Hold(std::size_t position, std::unique_ptr<Attempt> attempt)
{
    mResults[position] = std::move(attempt);
}

void SupervisedTranscript::DropAfter(std::size_t position)
{
    for (std::size_t k = position + 1; k < mResults.size(); ++k)
    {
        mResults[k].reset();
    }
}

void SupervisedTranscript::WriteDue(const Scheduler& scheduler)
{
    while (mWritten < scheduler.Limit() &&
           (mResults[mWritten] || scheduler.Abandoned(static_cast<Scheduler::Position>(mWritten))))
    {
        if (mResults[mWritten])
        {
            Write(mWritten, *mResults[mWritten], scheduler);
            mResults[mWritten].reset();
        }
        else
        {
            ReportNotRun(mWritten, mNotRunReason);
        }
        ++mWritten;
    }
}

// As the in-process run reports a case its failure limit kept from running: to the reports
// only, in tree order; the transcript has no block for it.
void SupervisedTranscript::ReportNotRun(std::size_t position, const std::u16string& reason)
{
    if (reason.empty())
    {
        return;
    }
    ++mNotRunReported;
    if (mReport == nullptr)
    {
        return;
    }
    WriteHeading();
    mReport->CaseFinished(NotRunResult((*mCases)[position].qualifiedName, reason));
}

void SupervisedTranscript::WriteHeld(const Scheduler& scheduler, const std::u16string& stopReason)
{
    for (; mWritten < scheduler.Limit(); ++mWritten)
    {
        if (mResults[mWritten])
        {
            Write(mWritten, *mResults[mWritten], scheduler);
            mResults[mWritten].reset();
        }
        else
        {
            const auto position = static_cast<Scheduler::Position>(mWritten);
            ReportNotRun(mWritten, scheduler.Abandoned(position) ? mNotRunReason : stopReason);
        }
    }
}

void SupervisedTranscript::WriteHeading()
{
    if (mHeadingWritten)
    {
        return;
    }
    mHeadingWritten = true;
    mProgress.Erase();
    mWriter.Heading(std::u16string_view(mPath.data(), mPath.size()));
    if (mScreen != nullptr)
    {
        mScreen->RunStarted(Teluv::UTF16String(mPath.begin(), mPath.end()));
    }
    if (mReport != nullptr)
    {
        mReport->RunStarted(std::u16string(mPath.begin(), mPath.end()));
    }
}

void SupervisedTranscript::Write(std::size_t position, Attempt& attempt, const Scheduler& scheduler)
{
    WriteHeading();
    mProgress.Erase();
    const std::u16string& qualifiedName = (*mCases)[position].qualifiedName;
    const Teluv::UTF16String name(qualifiedName.begin(), qualifiedName.end());
    CaseResult& result = attempt.result;
    // --brief: a case that passed or was skipped leaves what it wrote itself, not a line of
    // the runner's, and its log is not kept for a later run of its name: the block of a
    // failed case holds that run's log alone, as the in-process brief run writes it.
    const bool block = !mBrief || IsFailure(result.outcome);
    if (block)
    {
        mWriter.CaseStarted(result.qualifiedName, result.trace);
    }
    // Where the library tells its observer that the case ended: before its log.
    if (mScreen != nullptr)
    {
        mScreen->CaseFinished(name, RunnerOutcome(result.outcome), result.log);
    }
    if (!result.out.Empty() || !result.err.Empty())
    {
        mOutput.flush();
        result.out.CopyTo(mOutputDescriptor);
        result.err.CopyTo(mErrorDescriptor);
    }
    if (block)
    {
        const auto duplicate = mBrief ? mDuplicates.end() : mDuplicates.find(name);
        if (duplicate != mDuplicates.end())
        {
            mWriter.CaseEnded(result, duplicate->second);
            duplicate->second += mWriter.LastLog();
        }
        else
        {
            mWriter.CaseEnded(result);
        }
    }
    if (scheduler.Terminated() && scheduler.Limit() == position + 1)
    {
        mWriter.SequenceTerminated();
    }
    mTally.Count(result);
    if (mReport != nullptr)
    {
        mReport->CaseFinished(result);
    }
}

void SupervisedTranscript::WriteSummary(bool terminated)
{
    WriteHeading();
    mProgress.Erase();
    mWriter.Summary(mTally);
    mOutput.flush();
    const std::size_t run = mTally.Run();
    const std::size_t failed = mTally.Failed().size();
    if (mScreen != nullptr)
    {
        mScreen->RunFinished(run, failed, terminated);
    }
    if (mReport != nullptr)
    {
        mReport->RunFinished(run, failed, terminated);
    }
}

} // namespace TeluvConsole
