#pragma once

#include "report/CapturedOutput.h"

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
    Interrupted, // it was running when `signal` stopped the run
    NotRun       // selected, but never started: the run stopped early (--max-failures)
};

// A process the case left running when it ended; it is killed, the outcome stays.
// The numbers are those a worker sends.
enum class Leak : std::uint8_t
{
    None,
    HoldingOutput, // one that holds its standard output or error
    Process        // one that holds neither
};

// An attempt that failed before the one reported (--retries).
struct EarlierAttempt
{
    CaseOutcome outcome = CaseOutcome::Failed;
    std::u16string message; // as FailureMessage gives it for that attempt
};

// One case's result as every report sees it, wherever the case ran: in this process or in
// a worker. Reports (transcript, JUnit, durations, colour, the exit status) read these
// fields and never the text of the log.
struct CaseResult
{
    using Outcome = CaseOutcome;

    std::u16string qualifiedName;       // "root.Math.Add"
    Outcome outcome = Outcome::Passed;  // how the reported attempt ended
    int signal = 0;                     // Crashed, Interrupted: the signal's number
    int exitStatus = 0;                 // Exited: the status it passed to exit
    double timeoutSeconds = 0;          // TimedOut: the limit it ran past
    Leak leak = Leak::None;             // a process it left running, killed since
    unsigned attempt = 1;               // which attempt this is, from 1
    unsigned attemptsAllowed = 1;       // 1 + --retries
    std::uint64_t ticks = 0;            // the runner's clock ticks; 0: not measured
    std::chrono::nanoseconds elapsed{}; // wall time, from the ticks where there are any
    // The views below are not owned: valid while the result is being reported, so that a
    // long log is never copied on its way to the reports.
    std::u16string_view log;     // the runner's lines ("Elapsed Time: " first); empty: none
    std::u16string_view message; // the runner's outcome text after that, no last line feed
    std::u16string_view reason;  // Skipped: the reason it gave, the end of `message`
    std::u16string_view trace;   // what the case traced itself (supervised runs)
    CapturedOutput out;          // what it wrote to standard output (supervised runs)
    CapturedOutput err;          // what it wrote to standard error (supervised runs)
    std::vector<EarlierAttempt> earlierAttempts; // failed attempts before, oldest first
};

// Every outcome but Passed, Skipped and NotRun counts as a failed test.
bool IsFailure(CaseOutcome outcome) noexcept;
// Skipped or NotRun: reports that know no "not run" show the case as skipped.
bool IsSkip(CaseOutcome outcome) noexcept;
// A test error, a library exception or an unknown exception ends the run in tree order.
bool EndsTheRun(CaseOutcome outcome) noexcept;

// As a library observer would have been told it: the console's own outcomes are failures.
Teluv::RunObserver::Outcome RunnerOutcome(CaseOutcome outcome) noexcept;

// "signal 11 (Segmentation fault)".
std::string DescribeSignal(int signal);

// A selected case a stop kept from starting, as every report is told of it; `reason`
// ("Not run: ...") is its message and must outlive the result.
CaseResult NotRunResult(std::u16string qualifiedName, std::u16string_view reason);
// The reason of the cases a signal kept from starting: "Not run: stopped by signal 2
// (Interrupt)".
std::u16string SignalStopReason(int signal);

// The lines the console adds to a case's log from the fields (its end when the runner did
// not finish it, truncated output, a leak, a pass on a later attempt), each ended by a
// line feed.
void AppendConsoleLines(const CaseResult& result, std::u16string& lines);
// The runner's message and the console's lines, without the last line feed: the text of
// a JUnit failure.
std::u16string FailureMessage(const CaseResult& result);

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
