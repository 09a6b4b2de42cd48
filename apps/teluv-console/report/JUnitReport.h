#pragma once

#include "report/CaseResult.h"
#include "report/CaseStartListener.h"
#include "report/FileWindow.h"
#include "report/ReportTarget.h"
#include "run/CaseDeclarations.h"

#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace TeluvConsole
{

class Console;

// Keeps every run as a JUnit XML report: one testsuite per run, one testcase per reported
// case (docs/ci-reports.md). Each case is rendered once, as it finishes, and written out
// streaming; a report that lies in a regular file is kept current on disk as cases finish
// (the new case and the closing tags written at the end, the fixed-width heads with the
// counts written over in place), so a kill loses at most the running case. A report that
// goes to a FIFO or a device is written once, whole, at the end.
//
// For a crash, the report is kept pre-rendered as if the running case had crashed, so
// that a signal handler only writes bytes (WriteAfterSignal).
//
// A failure to write is reported once on the console's error stream and raises the exit
// status to kOutputFailed.
class JUnitReport final : public RunReport, public CaseStartListener
{
public:
    // How a run ended, as the suite's "end" property says.
    enum class End
    {
        Open,        // still going (what a report on disk says until the run ends)
        Finished,    // every selected case ran
        Terminated,  // a case ended the sequence
        Exception,   // the run ended with an exception, without a summary
        Exited,      // the process exited during the run
        Crashed,     // the process ended with a signal during the run
        Interrupted  // SIGINT or SIGTERM stopped the run after a case
    };

    JUnitReport(std::string path, Console& console);

    // Where each case's tags come from; not owned, null for none.
    void SetDeclarations(const CaseDeclarations* declarations) noexcept
    {
        mDeclarations = declarations;
    }

    // Opens the target and writes an empty report where it is kept on disk. False when
    // it cannot be written (already reported).
    bool Open();

    // Read as each run starts: the seed its cases were shuffled with, shown as the suite's
    // "seed" property; unset: no such property.
    void SetSeedSource(const std::optional<std::uint64_t>* seed) noexcept { mSeed = seed; }

    void RunStarted(const std::u16string& path) override;
    void CaseFinished(const CaseResult& result) override;
    void RunFinished(std::size_t testsRun, std::size_t testsFailed, bool terminated) override;

    // Before a case runs: renders the report as the crash handler would write it.
    void CaseStarted(const std::u16string& qualifiedName) override;
    // Ends the open run the way a summary-less end did; `how` completes its note ("status
    // 0", "signal 15 (Terminated)"). Nothing without an open run.
    void EndRun(End end, const std::string& how);

    // For the end of the program: a run still open ended with an exception. A report
    // written once is written now. False when it could not be written.
    bool Finish();

    // Async-signal-safe: writes the report as pre-rendered with the running case crashed,
    // `signalText` being "signal 11 (Segmentation fault)". Only during a case.
    void WriteAfterSignal(const char* signalText) noexcept;

    // The whole document as it stands, UTF-8.
    std::string Document() const;

private:
    const CaseDeclaration* DeclarationOf(const std::u16string& qualifiedName) const;

    const CaseDeclarations* mDeclarations = nullptr;
    using Clock = std::chrono::steady_clock;

    struct Run
    {
        std::u16string path;
        std::string timestamp;
        Clock::time_point start;
        Clock::time_point last;
        std::size_t tests = 0;
        std::size_t failures = 0;
        std::size_t errors = 0;
        std::size_t skipped = 0;
        std::u16string lastCase;
        std::u16string runningCase; // empty between cases
        End end = End::Open;
        std::string how;
        std::uint64_t headOffset = 0; // on disk
        std::uint64_t casesEnd = 0;   // on disk
        std::size_t headSlot = 0;
        std::string cases; // in memory, for a report written once
        std::string headStart;      // the start tag up to its counts
        std::string headProperties; // from the end of the start tag to the end word
        std::string openTail;       // what follows the cases while the run goes on
    };

    // What the crash handler writes, ready before the case runs.
    struct CrashImage
    {
        std::string rootHead;
        std::string suiteHead;
        std::string caseOpen; // up to the failure's message attribute value
        std::string caseMiddle;
        std::string caseClose;
        std::string noteOpen;
        std::string tailClose;
    };

    std::string RootHead(std::size_t failures) const;
    std::string SuiteHead(const Run& run, End end, std::size_t failures) const;
    std::string Note(const Run& run, End end, const std::u16string& caseName) const;
    std::string Tail(const Run& run) const;
    std::string ClosedRun(const Run& run) const;

    // The open run's change on disk: `cases` appended at casesEnd with the tail after it,
    // then the two heads written over.
    void Update(const std::string& cases);
    bool WriteAt(std::uint64_t offset, const std::string& bytes);
    // A head through its window when it has one, else at its offset.
    bool WriteHead(FileWindow& window, std::uint64_t offset, const std::string& head);
    void Failed(int error);

    std::string mPath;
    const std::optional<std::uint64_t>* mSeed = nullptr;
    Console& mConsole;
    ReportTarget mTarget;
    bool mOpened = false;
    bool mFailureReported = false;
    bool mStreamWritten = false;
    std::size_t mTests = 0;
    std::size_t mFailures = 0;
    std::size_t mErrors = 0;
    std::size_t mSkipped = 0;
    Clock::duration mClosedTime{};
    std::size_t mRootSlot = 0;
    std::uint64_t mClosedEnd = 0; // on disk: where the open run's head lies
    std::string mClosed;          // in memory: the closed runs' suites
    std::string mScratch;         // storage for the writes of a case, kept from case to case
    bool mHasRun = false;
    Run mRun;
    // The root's head and the open run's, rewritten after every case.
    FileWindow mRootWindow;
    FileWindow mSuiteWindow;
    CrashImage mCrash;
    volatile std::sig_atomic_t mCrashReady = 0; // read by the signal handler
};

} // namespace TeluvConsole
