#pragma once

#include <Teluv/RunObserver.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace TeluvConsole
{

// How one attempt at a case ended. The first six are the library runner's own, in its
// order (a worker sends them as their number); the rest only the console tells.
enum class CaseOutcome : std::uint8_t
{
    Passed,     // it returned
    Failed,     // a failed check: the run goes on
    Error,      // a test error: the run ends
    Exception,  // a library exception: the run ends
    Unknown,    // any other exception: the run ends
    Skipped,    // it skipped itself
    Crashed,    // the process running it died of `signal`
    Exited,     // it called exit or _exit with `exitStatus`
    TimedOut,   // it ran past `timeoutSeconds` and was stopped
    Interrupted // it was running when `signal` stopped the run
};

// A process the case left running when it ended; it is killed, the outcome stays.
// The numbers are those a worker sends.
enum class Leak : std::uint8_t
{
    None,
    HoldingOutput, // one that holds its standard output or error
    Process        // one that holds neither
};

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
