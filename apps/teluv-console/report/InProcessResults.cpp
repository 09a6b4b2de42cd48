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
    mResult.ticks = 0;
    mMessage = {};
    mReason = {};
    for (CaseStartListener* listener : mListeners)
    {
        listener->CaseStarted(mResult.qualifiedName);
    }
    if (mTimed)
    {
        mCaseStart = std::chrono::steady_clock::now();
    }
}

void InProcessResults::CaseReported(const Teluv::CaseReport& report)
{
    // Its views are the call's: kept as places in the log, which CaseFinished gets again.
    const auto at = [&](std::u16string_view part)
    { return static_cast<std::size_t>(part.data() - report.log.data()); };
    mResult.ticks = report.ticks;
    mMessage = {at(report.message), report.message.size()};
    mReason = {report.reason.empty() ? 0 : at(report.reason), report.reason.size()};
}

// The name is the one CaseStarted took, which always comes first; the fields are those
// CaseReported took.
void InProcessResults::CaseFinished(const Teluv::UTF16String&, Outcome outcome,
                                    std::u16string_view log)
{
    // The runner's own ticks, so that every report's times agree with the transcript; the
    // console's clock for a library that gave none.
    if (mTimed)
    {
        mResult.elapsed =
            mResult.ticks != 0 ? TickClock::Instance().Duration(mResult.ticks) : Elapsed();
    }
    FlushStandardStreams();
    mResult.outcome = static_cast<CaseOutcome>(outcome);
    mResult.log = log;
    const auto part = [&](const Place& place)
    { return place.size == 0 ? std::u16string_view() : log.substr(place.start, place.size); };
    mResult.message = part(mMessage);
    mResult.reason = part(mReason);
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
