#include "report/InProcessResults.h"

#include "report/TickClock.h"

#include <cstdio>
#include <iostream>

namespace TeluvConsole
{

void FlushStandardStreams() noexcept
{
    // C++ first: a stream not synchronised with stdio has a buffer of its own, which ends
    // in the C stream's; what the flush sets (badbit) is the case's business.
    for (std::ostream* stream : {&std::cout, &std::cerr, &std::clog})
    {
        try
        {
            stream->flush();
        }
        catch (...)
        {
        }
    }
    for (std::wostream* stream : {&std::wcout, &std::wcerr, &std::wclog})
    {
        try
        {
            stream->flush();
        }
        catch (...)
        {
        }
    }
    std::fflush(stdout);
    std::fflush(stderr);
}

void InProcessResults::RunStarted(const Teluv::UTF16String& path)
{
    const std::u16string text(path.begin(), path.end());
    for (RunReport* report : mReports)
    {
        report->RunStarted(text);
    }
}

void InProcessResults::CaseStarted(const Teluv::UTF16String& qualifiedName, std::u16string_view)
{
    mTranscript.flush();
    mResult.qualifiedName.assign(qualifiedName.begin(), qualifiedName.end());
    for (CaseStartListener* listener : mListeners)
    {
        listener->CaseStarted(mResult.qualifiedName);
    }
    if (mTimed)
    {
        mCaseStart = std::chrono::steady_clock::now();
    }
}

// The name is the one CaseStarted took, which always comes first.
void InProcessResults::CaseFinished(const Teluv::UTF16String&, Outcome outcome,
                                    std::u16string_view log)
{
    // The runner's own ticks, where its log has them, so that every report's times agree
    // with the transcript; the console's clock otherwise.
    const RunnerLog runner = ReadRunnerLog(log);
    mResult.ticks = runner.ticks;
    if (mTimed)
    {
        mResult.elapsed =
            runner.ticks != 0 ? TickClock::Instance().Duration(runner.ticks) : Elapsed();
    }
    FlushStandardStreams();
    mResult.outcome = static_cast<CaseOutcome>(outcome);
    mResult.log = log;
    mResult.message = runner.message;
    for (RunReport* report : mReports)
    {
        report->CaseFinished(mResult);
    }
}

void InProcessResults::RunFinished(std::size_t testsRun, std::size_t testsFailed, bool terminated)
{
    for (RunReport* report : mReports)
    {
        report->RunFinished(testsRun, testsFailed, terminated);
    }
}

std::chrono::nanoseconds InProcessResults::Elapsed() const
{
    if (!mTimed)
    {
        return std::chrono::nanoseconds(0);
    }
    return std::chrono::steady_clock::now() - mCaseStart;
}

} // namespace TeluvConsole
