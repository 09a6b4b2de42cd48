#pragma once

#include <Teluv/RunObserver.h>

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace TeluvConsole
{

// One case's result as every report sees it, wherever the case ran: in this process or in
// a worker. Reports (JUnit, durations, the exit status) take these and never ask where.
struct CaseResult
{
    using Outcome = Teluv::RunObserver::Outcome;

    std::u16string qualifiedName; // "root.Math.Add"
    Outcome outcome = Outcome::Passed;
    // The lines logged for this run of the case, each ended by a line feed: the runner's
    // "Elapsed Time: " line first, then its outcome line, then any line the supervisor
    // adds ("Crashed: signal 11 (Segmentation fault)"). Not owned: valid while the result
    // is being reported, so that a long log is never copied on its way to the reports.
    std::u16string_view log;
    // What the case wrote to its standard output and error itself, as bytes, when the run
    // captured them (supervised runs); empty otherwise.
    std::string capturedOut;
    std::string capturedErr;
    // Wall time of the case, measured by whoever ran it.
    std::chrono::nanoseconds elapsed{};
    // The logs of failed attempts before the one reported, oldest first (retries).
    std::vector<std::u16string> earlierAttempts;
};

// Follows runs as results arrive, in tree order. RunStarted comes first; CaseFinished once
// per reported case; RunFinished after the summary, with the summary's counts. A run that
// ends with an exception gets no RunFinished.
class RunReport
{
public:
    virtual ~RunReport() = default;
    virtual void RunStarted(const std::u16string& path) = 0;
    virtual void CaseFinished(const CaseResult& result) = 0;
    virtual void RunFinished(std::size_t testsRun, std::size_t testsFailed, bool terminated) = 0;

protected:
    RunReport() = default;
    RunReport(const RunReport&) = default;
    RunReport& operator=(const RunReport&) = default;
};

} // namespace TeluvConsole
