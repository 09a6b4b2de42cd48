#pragma once

#include "report/CaseResult.h"
#include "report/CaseStartListener.h"
#include "run/TranscriptWriter.h"

#include <Teluv/CaseSelector.h>
#include <kestova/UTF16OutputStream.h>

#include <csignal>
#include <cstddef>
#include <string>
#include <vector>

namespace TeluvConsole
{

class Console;
class InProcessResults;
class TerminalOutput;
class JUnitReport;

// Keeps what an in-process run has reported when the process ends under it
// (docs/hardening.md):
// - exit() during a run: a hook writes the running case's log line, the summary of what
//   finished and the JUnit report, then ends the process with status 1;
// - SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT during a case: a handler on an alternate stack
//   writes a line naming the case and the signal and the pre-rendered JUnit report, with
//   async-signal-safe calls only, then lets the signal end the process by its default
//   action;
// - SIGINT, SIGTERM: the run stops after the current case (Selector() declines every later
//   one) and the console stops reading commands; a second one ends the process at once.
// One per process: the hooks find it through a process-wide pointer.
class InProcessGuard final : public RunReport, public CaseStartListener
{
public:
    // `report` may be null (no --junit). Everything must outlive the guard.
    InProcessGuard(Console& console, kestova::UTF16OutputStream& transcript,
                   InProcessResults& results, JUnitReport* report);
    ~InProcessGuard() override;
    InProcessGuard(const InProcessGuard&) = delete;
    InProcessGuard& operator=(const InProcessGuard&) = delete;

    // Installs the exit hook and the signal handlers.
    void Install();
    // --brief: the runner wrote no "Running: " line for the case an exit or a crash ends,
    // so the guard writes it before the case's last lines.
    void SetBrief(bool brief) noexcept { mBrief = brief; }
    // Not owned, may be null: told of the case and the run an exit ends, as the runner
    // would have told it (a terminal's colour waits for that), and asked for the lines it
    // holds when a crash ends the case.
    void SetScreen(TerminalOutput* screen) noexcept { mScreen = screen; }

    void RunStarted(const std::u16string& path) override;
    void CaseStarted(const std::u16string& qualifiedName) override;
    void CaseFinished(const CaseResult& result) override;
    void RunFinished(std::size_t testsRun, std::size_t testsFailed, bool terminated) override;

    // Passes every case until SIGINT or SIGTERM came; then none, each reported to
    // `reports` (when set) as not run.
    Teluv::CaseSelector& Selector() { return mSelector; }
    // Not owned, may be null.
    void SetNotRunReports(RunReport* reports) noexcept { mSelector.reports = reports; }
    // The signal that asked the run to stop, 0 for none.
    static int StopSignal() noexcept;
    // "signal 15 (Terminated)", rendered when installed so that a handler may use it.
    static const char* SignalText(int signal) noexcept;
    // After a stop: the line on standard error, and the exit status 128 + signal.
    int ReportStop();

private:
    class StopSelector final : public Teluv::CaseSelector
    {
    public:
        bool Selects(const Teluv::UTF16String& qualifiedName, std::size_t) override;
        std::size_t declined = 0;
        RunReport* reports = nullptr;
        std::u16string reason;
    };

    static void AtExit(int status, void* guard);
    static void OnCrash(int signal);
    static void OnStop(int signal);
    void Exited(int status);
    void Crashed(int signal) noexcept;
    void SayStopping() const noexcept;

    Console& mConsole;
    kestova::UTF16OutputStream& mTranscript;
    InProcessResults& mResults;
    JUnitReport* mReport;
    TerminalOutput* mScreen = nullptr;
    StopSelector mSelector;
    bool mRunOpen = false;
    Tally mTally; // of the open run, for a summary the runner cannot write
    std::u16string mRunningCase;
    std::u16string mLastCase;
    bool mBrief = false;
    volatile std::sig_atomic_t mCaseRunning = 0;
};

} // namespace TeluvConsole
