#pragma once

#include "report/CaseResult.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace TeluvConsole
{

// The --report formats read results as these: owned copies of a CaseResult's fields in
// UTF-8, kept for the reports written as one document at the end.
struct ReportAttempt
{
    CaseOutcome outcome = CaseOutcome::Failed;
    std::vector<std::string> message; // its lines, without line feeds
};

struct ReportCase
{
    std::string path; // "root.Math.Add"
    // Where the case is declared, as its declaration recorded it; for a case made without
    // the case macros, where the failing check is, when the library's failure message
    // names it ("; file: F; line: N; function: ..."); empty and 0 when nothing says.
    std::string file;
    unsigned line = 0;
    // Where the failing check is, from the failure message alone (annotations of a line).
    std::string failureFile;
    unsigned failureLine = 0;
    std::vector<std::string> tags; // as declared, UTF-8
    CaseOutcome outcome = CaseOutcome::Passed;
    int signal = 0;            // Crashed, Interrupted
    int exitStatus = 0;        // Exited
    double timeoutSeconds = 0; // TimedOut
    Leak leak = Leak::None;
    unsigned attempts = 1;
    double milliseconds = 0;
    // The outcome's lines as the transcript shows them under the elapsed time: the
    // runner's message, then the lines the console adds ("Crashed: signal 11 ...").
    std::vector<std::string> message;
    // What the case traced, and its captured standard output and error (supervised
    // runs), as UTF-8: an ill-formed sequence is U+FFFD. The flags tell that the case
    // wrote more than was kept.
    std::string trace;
    std::string out;
    std::string err;
    bool outTruncated = false;
    bool errTruncated = false;
    std::vector<ReportAttempt> earlier; // failed attempts before this one, oldest first

    bool Failed() const noexcept;
    // Passed after failed attempts.
    bool Flaky() const noexcept { return outcome == CaseOutcome::Passed && !earlier.empty(); }
    // "root.Math" and "Add"; a case at the top has the suite "root".
    std::string_view Suite() const noexcept;
    std::string_view Name() const noexcept;
    // A skipped case's reason: its last line without "Skipped: ".
    std::string SkipReason() const;
};

// One test.run: its path as typed (empty for all) and how it ended.
struct ReportRun
{
    std::string path;
    std::string started; // UTC, "2026-05-01T10:00:00Z"
    std::chrono::steady_clock::time_point start;
    double milliseconds = 0;
    // "finished", "terminated" (a case ended the sequence), "interrupted" (a signal
    // stopped it) or "unfinished" (it ended without a summary).
    std::string end = "unfinished";
    std::optional<std::uint64_t> seed; // the seed its cases were shuffled with (--order rand)
    std::vector<ReportCase> cases;
};

// What every report says once about the program's runs.
struct ReportMetadata
{
    std::string toolVersion;
    std::optional<unsigned long long> seed; // --order rand: the seed given or chosen
};

// Counts over cases, as the summaries of the reports show them.
struct ReportCounts
{
    std::size_t tests = 0;
    std::size_t passed = 0; // flaky ones too
    std::size_t failed = 0;
    std::size_t skipped = 0;
    std::size_t flaky = 0;

    void Add(const ReportCase& result) noexcept;
};

ReportCase ReportCaseOf(const CaseResult& result);

// "passed", "failed", "error", "exception", "unknown", "skipped", "crashed", "exited",
// "timedOut", "interrupted": the words of the JSON schema, used by every format.
std::string_view OutcomeName(CaseOutcome outcome) noexcept;
// "holdingOutput", "process"; empty for none.
std::string_view LeakName(Leak leak) noexcept;

// UTF-8 with every ill-formed sequence replaced by U+FFFD.
std::string WellFormedUTF8(std::string_view bytes);
// Text for a format's short summary of a message: cut after 4,096 bytes (at a character)
// with "..." added, so that a huge message is not written twice.
std::string Shortened(std::string text);
// The first line of `message`, shortened; `fallback` when there is none.
std::string Summary(const std::vector<std::string>& message, std::string_view fallback);
// The lines with a line feed between each two.
std::string JoinLines(const std::vector<std::string>& lines);
// The current time in UTC, to the second, with its zone: "2026-05-01T10:00:00Z".
std::string UtcNow();
// A number with three decimals (milliseconds, seconds), independent of the locale; a
// negative or non-finite one is 0.
std::string ThreeDecimals(double value);

// Keeps the runs and their cases as results arrive, for the reports written whole.
class RunCollector
{
public:
    // Read as each run starts; null or unset: its cases are in tree order.
    void SetSeedSource(const std::optional<std::uint64_t>* seed) noexcept { mSeed = seed; }
    void RunStarted(const std::u16string& path);
    // A case of the open run (of a run of all tests when none is open).
    void Add(ReportCase result);
    void RunFinished(bool terminated);
    // A signal stopped the open run, or the last one when none is open.
    void Stopped();

    const std::vector<ReportRun>& Runs() const noexcept { return mRuns; }
    // The open run, or the last one.
    const ReportRun& Last() const noexcept { return mRuns.back(); }

private:
    std::vector<ReportRun> mRuns;
    const std::optional<std::uint64_t>* mSeed = nullptr;
    bool mOpen = false;
    bool mStopped = false; // the open run
};

} // namespace TeluvConsole
