#pragma once

#include <Teluv/Export.h>
#include <Teluv/UTF16String.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace Teluv
{

// Lets a host follow a run as it happens, for example to write a report for a CI system
// or to choose its exit status. Set one with TestDriver::SetRunObserver. The calls come
// on the thread of the run, in this order: RunStarted; for every selected case
// CaseStarted, then CaseFinished; RunFinished once the summary is written. A run that ends
// with an exception gets no RunFinished. What an observer throws passes out of the run.
// Defined completely here, so a host derives from it without linking the library.
class RunObserver
{
public:
    enum class Outcome
    {
        Passed,    // Run returned
        Failed,    // a TestFailure: the run goes on
        Error,     // a TestError: the run ends
        Exception, // an Exception of the library family: the run ends
        Unknown,   // anything else: the run ends
        Skipped    // a TestSkipped: the run goes on; the log's last line is "Skipped: <reason>"
    };

    virtual ~RunObserver() = default;

    // After the heading, before the first case; `path` as it was passed to Run.
    virtual void RunStarted(const UTF16String& /*path*/) {}
    // Before the case runs. `qualifiedName` is "root.Math.Add"; `shownName` "Math.Add", valid
    // during the call only.
    virtual void CaseStarted(const UTF16String& /*qualifiedName*/,
                             std::u16string_view /*shownName*/)
    {
    }
    // After the case's outcome is recorded. `log` holds the lines the runner logged for
    // this run of the case (its elapsed time and, if it threw, the outcome line), each
    // ended by a line feed; it is valid during the call only.
    virtual void CaseFinished(const UTF16String& /*qualifiedName*/, Outcome /*outcome*/,
                              std::u16string_view /*log*/)
    {
    }
    // After the summary; the counts are those the summary shows (skipped cases count among
    // those run).
    virtual void RunFinished(std::size_t /*testsRun*/, std::size_t /*testsFailed*/,
                             bool /*terminated*/)
    {
    }

protected:
    RunObserver() = default;
    RunObserver(const RunObserver&) = default;
    RunObserver& operator=(const RunObserver&) = default;
};

// One run of a case as fields, for a host that reports it without reading its log back.
// The views are valid during the call only.
struct CaseReport
{
    std::u16string_view qualifiedName; // "root.Math.Add"
    std::u16string_view shownName;     // "Math.Add"
    RunObserver::Outcome outcome;
    std::uint64_t ticks;               // the elapsed time, as the log's first line shows it
    // The outcome's text as the log shows it after the elapsed time, without the last line
    // feed: a failure's message, "Skipped: <reason>", "class TestError!", an exception's
    // what(), "Unknown Error!"; empty for a pass. A view into `log`.
    std::u16string_view message;
    std::u16string_view reason;        // Skipped: the reason alone, ending `message`; else empty
    std::u16string_view log;           // what CaseFinished gets as the log
};

// Told of every case a run runs, with what the runner knows of it as fields, just before
// RunObserver::CaseFinished for that case (whether or not a RunObserver is set). Set one
// with TestDriver::SetCaseReportObserver. What it throws passes out of the run. Defined
// completely here, as RunObserver is.
class CaseReportObserver
{
public:
    virtual ~CaseReportObserver() = default;
    virtual void CaseReported(const CaseReport& report) = 0;

protected:
    CaseReportObserver() = default;
    CaseReportObserver(const CaseReportObserver&) = default;
    CaseReportObserver& operator=(const CaseReportObserver&) = default;
};

} // namespace Teluv
