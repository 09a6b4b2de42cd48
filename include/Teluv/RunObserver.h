#pragma once

#include <Teluv/Export.h>
#include <Teluv/UTF16String.h>

#include <cstddef>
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

} // namespace Teluv
