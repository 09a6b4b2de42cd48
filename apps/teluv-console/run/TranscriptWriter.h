#pragma once

#include "report/CaseResult.h"

#include <kestova/UTF16OutputStream.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace TeluvConsole
{

// The counts a summary shows, kept as results are reported.
class Tally
{
public:
    void Count(const CaseResult& result);
    void Clear() noexcept;

    // Skipped cases count among those run.
    std::size_t Run() const noexcept { return mPassed + mSkipped + mFailed.size(); }
    std::size_t Skipped() const noexcept { return mSkipped; }
    std::size_t Flaky() const noexcept { return mFlaky; }
    const std::vector<std::u16string>& Failed() const noexcept { return mFailed; }

private:
    std::size_t mPassed = 0;
    std::size_t mSkipped = 0;
    std::size_t mFlaky = 0;
    std::vector<std::u16string> mFailed;
};

// Writes a run's transcript as the library's runner does (heading, a block per case,
// summary) for the runs the console writes itself: supervised ones, and the end of an
// in-process one that a case's exit cut short. A line that ends a block or a case's log is
// only put, not flushed; the heading and the summary are flushed line by line, as the
// runner's are.
class TranscriptWriter
{
public:
    explicit TranscriptWriter(kestova::UTF16OutputStream& output) : mOutput(output) {}

    // "Running tests (<path>):" underlined, or "Running tests:" for the empty path.
    void Heading(std::u16string_view path);
    // "Running: <shown name>", the name below the root suite, then what the case traced.
    void CaseStarted(std::u16string_view qualifiedName, std::u16string_view trace = {});
    // The case's log and the blank line that ends its block: `earlierLogs` (the logs of a
    // name run before in this run), the runner's lines (an "Elapsed Time: " line made from
    // the ticks when the runner did not finish it and they were measured), the console's.
    void CaseEnded(const CaseResult& result, std::u16string_view earlierLogs = {});
    // The log the last CaseEnded wrote, without the earlier logs.
    const std::u16string& LastLog() const noexcept { return mLog; }
    // "Test sequence terminated!", after the block of the case that ended the run.
    void SequenceTerminated();
    // The blank line and the summary.
    void Summary(const Tally& tally);

    // "Math.Add" of "root.Math.Add".
    static std::u16string_view ShownName(std::u16string_view qualifiedName) noexcept;

private:
    void Line(std::u16string_view text);

    kestova::UTF16OutputStream& mOutput;
    std::u16string mLog; // kept from case to case
};

} // namespace TeluvConsole
