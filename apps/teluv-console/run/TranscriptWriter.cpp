/*
 * Counts case results and writes a run's transcript to a UTF-16 stream. The heading comes first,
 * then each case's started and ended parts, which together make one block, and last a summary
 * drawn from a Tally fed through Count. The writer counts nothing and checks no order: both are
 * left to the caller. Its one buffer holds the latest case's log.
 */
#include "run/TranscriptWriter.h"

namespace TeluvConsole
{
namespace
{

// Copies char by char without decoding, so only ASCII comes out right; the callers here pass
// digits.
std::u16string Widen(const std::string& ascii)
{
    return std::u16string(ascii.begin(), ascii.end());
}

} // namespace

void Tally::Count(const CaseResult& result)
{
    if (result.outcome == CaseOutcome::Passed)
    {
        ++mPassed;
        // A pass on attempt 2 counts as passed and as flaky, so Run() must not add mFlaky.
        mFlaky += result.attempt > 1 ? 1 : 0;
    }
    else if (result.outcome == CaseOutcome::Skipped)
    {
        ++mSkipped;
    }
    else
    {
        mFailed.push_back(result.qualifiedName);
    }
}

void Tally::Clear() noexcept
{
    mPassed = 0;
    mSkipped = 0;
    mFlaky = 0;
    mFailed.clear();
}

std::u16string_view TranscriptWriter::ShownName(std::u16string_view qualifiedName) noexcept
{
    const std::size_t dot = qualifiedName.find(u'.');
    return dot == std::u16string_view::npos ? qualifiedName : qualifiedName.substr(dot + 1);
}

void TranscriptWriter::Line(std::u16string_view text)
{
    mOutput << text;
    kestova::EndLine(mOutput);
}

void TranscriptWriter::Heading(std::u16string_view path)
{
    std::u16string heading = u"Running tests";
    if (!path.empty())
    {
        heading += u" (";
        heading += path;
        heading += u')';
    }
    heading += u':';
    Line(heading);
    // As many dashes as the heading has code units: 14 under "Running tests:".
    Line(std::u16string(heading.size(), u'-'));
}

void TranscriptWriter::CaseStarted(std::u16string_view qualifiedName, std::u16string_view trace)
{
    mOutput << u"Running: " << ShownName(qualifiedName);
    mOutput.put(u'\n');
    mOutput << trace;
}

void TranscriptWriter::CaseEnded(const CaseResult& result, std::u16string_view earlierLogs)
{
    mLog.assign(result.log);
    // Zero ticks mean nothing was measured, so an empty log then gets no time line.
    if (result.log.empty() && result.ticks != 0)
    {
        mLog += u"Elapsed Time: " + Widen(std::to_string(result.ticks)) + u" clock ticks.\n";
    }
    // Built without `earlierLogs`, which go straight to the output, so that LastLog gives this
    // attempt alone.
    AppendConsoleLines(result, mLog);
    mOutput << earlierLogs << mLog;
    mOutput.put(u'\n');
}

void TranscriptWriter::SequenceTerminated()
{
    mOutput << u"Test sequence terminated!";
    mOutput.put(u'\n');
}

void TranscriptWriter::Summary(const Tally& tally)
{
    kestova::EndLine(mOutput);
    Line(u"Test Summary:");
    Line(u"    " + Widen(std::to_string(tally.Run())) + u" test(s) were run.");
    Line(u"    " + Widen(std::to_string(tally.Failed().size())) + u" test(s) failed.");
    if (tally.Skipped() > 0)
    {
        Line(u"    " + Widen(std::to_string(tally.Skipped())) + u" test(s) skipped.");
    }
    if (tally.Flaky() > 0)
    {
        Line(u"    " + Widen(std::to_string(tally.Flaky())) + u" test(s) were flaky.");
    }
    if (!tally.Failed().empty())
    {
        Line(u"    Failed tests:");
        for (const std::u16string& name : tally.Failed())
        {
            mOutput << u"        " << name;
            kestova::EndLine(mOutput);
        }
    }
}

} // namespace TeluvConsole
