#include "report/InProcessResults.h"

#include "report/TickClock.h"

#include <cstdio>
#include <ext/stdio_sync_filebuf.h>
#include <iostream>
#include <stdio_ext.h>

namespace TeluvConsole
{

namespace
{

// A standard stream synchronised with stdio (the default) has no buffer of its own: what it
// was given is in the C stream already. Any other (after sync_with_stdio(false), or a
// buffer the case put in) is flushed; what the flush sets (badbit) is the case's business.
// The last buffer seen to be synchronised is remembered, so that a case pays a comparison.
template <class Stream>
void FlushUnlessSynchronised(Stream& stream,
                             const std::basic_streambuf<typename Stream::char_type>*& synchronised)
{
    using Synchronised = __gnu_cxx::stdio_sync_filebuf<typename Stream::char_type>;
    auto* const buffer = stream.rdbuf();
    if (buffer != nullptr && buffer == synchronised)
    {
        return;
    }
    if (buffer != nullptr && dynamic_cast<Synchronised*>(buffer) != nullptr)
    {
        synchronised = buffer;
        return;
    }
    try
    {
        stream.flush();
    }
    catch (...)
    {
    }
}

void FlushIfPending(FILE* stream) noexcept
{
    if (::__fpending(stream) > 0)
    {
        std::fflush(stream);
    }
}

} // namespace

void FlushStandardStreams() noexcept
{
    // C++ first: their own buffers end in the C streams'.
    static const std::streambuf* narrow[3] = {};
    static const std::wstreambuf* wide[3] = {};
    // Every case comes here: while all six streams keep the buffers last seen synchronised,
    // six comparisons are all it costs.
    if (narrow[0] != nullptr && std::cout.rdbuf() == narrow[0] && std::cerr.rdbuf() == narrow[1] &&
        std::clog.rdbuf() == narrow[2] && std::wcout.rdbuf() == wide[0] &&
        std::wcerr.rdbuf() == wide[1] && std::wclog.rdbuf() == wide[2])
    {
        FlushIfPending(stdout);
        FlushIfPending(stderr);
        return;
    }
    FlushUnlessSynchronised(std::cout, narrow[0]);
    FlushUnlessSynchronised(std::cerr, narrow[1]);
    FlushUnlessSynchronised(std::clog, narrow[2]);
    FlushUnlessSynchronised(std::wcout, wide[0]);
    FlushUnlessSynchronised(std::wcerr, wide[1]);
    FlushUnlessSynchronised(std::wclog, wide[2]);
    FlushIfPending(stdout);
    FlushIfPending(stderr);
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
    // From a pointer and a size: from iterators of another string type the standard
    // library builds a temporary string first, an allocation every case.
    mResult.qualifiedName.assign(qualifiedName.data(), qualifiedName.size());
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
