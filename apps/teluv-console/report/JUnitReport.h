#pragma once

#include <Teluv/RunObserver.h>

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace TeluvConsole
{

class Console;

// Follows every run and keeps it as a JUnit XML report: one testsuite per run, one
// testcase per case that ran. The file is replaced whole (a temporary file renamed over
// it) after each run, so a crash later keeps the runs that finished. A failure to write
// it is reported once on the console's error stream and raises the exit status to
// kOutputFailed; the next write tries again.
class JUnitReport : public Teluv::RunObserver
{
public:
    JUnitReport(std::string path, Console& console);

    void RunStarted(const Teluv::UTF16String& path) override;
    void CaseStarted(const Teluv::UTF16String& qualifiedName,
                     std::u16string_view shownName) override;
    void CaseFinished(const Teluv::UTF16String& qualifiedName, Outcome outcome,
                      std::u16string_view log) override;
    void RunFinished(std::size_t testsRun, std::size_t testsFailed, bool terminated) override;

    // Writes the report as it stands. False when the file could not be written.
    bool Write();
    // For the end of the program: a run still open ended with an exception; then writes.
    bool Finish();

    // The whole document, UTF-8.
    std::string Document() const;

private:
    using Clock = std::chrono::steady_clock;

    enum class End
    {
        Open,       // no RunFinished yet
        Finished,   // every selected case ran
        Terminated, // a case ended the sequence
        Exception   // the run ended with an exception, without a summary
    };

    struct CaseRecord
    {
        std::u16string qualifiedName;
        Outcome outcome = Outcome::Passed;
        std::u16string message; // the log after its elapsed-time line
        Clock::duration time{};
    };

    struct RunRecord
    {
        std::u16string path;
        std::string timestamp;
        Clock::time_point start;
        Clock::time_point last; // the latest event, the end of a run that never finished
        std::vector<CaseRecord> cases;
        std::optional<std::u16string> runningCase; // started, not finished yet
        Clock::time_point caseStart;
        End end = End::Open;
    };

    void EndOpenRun();

    std::string mPath;
    Console& mConsole;
    std::vector<RunRecord> mRuns;
    bool mFailureReported = false;
};

} // namespace TeluvConsole
