/*
 * Turns a CaseResult into an owned UTF-8 ReportCase and gathers such cases into runs for the
 * reports. ReportCaseOf converts the texts, splits messages into lines and looks in them for the
 * place of the failure. RunCollector expects RunStarted, then Add for the cases, then RunFinished;
 * the open run is the last element of its list, and a case that arrives with no run open starts
 * one. The remaining functions are small formatting helpers for names, summaries, times and
 * counts.
 */
#include "report/ReportCase.h"

#include <kestova/utility/StringConversion.h>
#include <kestova/utility/Unicode.h>

#include <charconv>
#include <cmath>
#include <ctime>

namespace TeluvConsole
{
namespace
{

namespace unicode = kestova::unicode;

// UTF-8 in a string of exactly its size (a lone surrogate is U+FFFD): a huge message is
// held in its own bytes, not in the three per unit a conversion in one pass reserves.
std::string ExactUTF8(std::u16string_view text)
{
    // Decodes the text from the start and hands over its code points one by one. Both passes below
    // go through it, so they see the same sequence, replacements included.
    const auto each = [text](auto&& use)
    {
        for (std::u16string_view rest = text; !rest.empty();)
        {
            const unicode::Decoded decoded = unicode::DecodeUTF16(rest);
            rest.remove_prefix(decoded.length);
            use(decoded.valid ? decoded.code : unicode::kReplacement);
        }
    };
    // The first pass only adds up lengths, and the second writes through a raw pointer with no
    // bounds check. These sizes must therefore match what EncodeUTF8 writes: "a€" counts 1 + 3 = 4
    // bytes, and a lone surrogate counts 3 as U+FFFD.
    std::size_t size = 0;
    each([&size](char32_t code)
         { size += code < 0x80 ? 1 : code < 0x800 ? 2 : code < 0x10000 ? 3 : 4; });
    std::string out(size, '\0');
    char* at = out.data();
    each([&at](char32_t code) { at = unicode::EncodeUTF8(code, at); });
    return out;
}

// Each line of `text` (the last one may lack its line feed) in UTF-8.
void AppendLines(std::vector<std::string>& lines, std::u16string_view text)
{
    // A line feed ends a line and does not open another: "a\n" gives one line, "a\n\nb" gives "a",
    // "" and "b", and an empty text gives none.
    while (!text.empty())
    {
        const std::size_t end = text.find(u'\n');
        lines.push_back(ExactUTF8(text.substr(0, end)));
        text.remove_prefix(end == std::u16string_view::npos ? text.size() : end + 1);
    }
}

// The library's failure text ends "...; file: F; line: N; function: G".
void ReadLocation(const std::vector<std::string>& message, std::string& file, unsigned& line)
{
    static constexpr std::string_view kFile = "; file: ";
    static constexpr std::string_view kLine = "; line: ";
    for (const std::string& text : message)
    {
        // The search runs from the back because the message may itself contain "; file: " earlier
        // on; the location stands at the end.
        const std::size_t fileAt = text.rfind(kFile);
        if (fileAt == std::string::npos)
        {
            continue;
        }
        const std::size_t lineAt = text.find(kLine, fileAt + kFile.size());
        if (lineAt == std::string::npos)
        {
            continue;
        }
        const char* digits = text.data() + lineAt + kLine.size();
        unsigned number = 0;
        const auto [end, error] = std::from_chars(digits, text.data() + text.size(), number);
        // A number that is missing, too large for unsigned or 0 rejects this line of the message,
        // and the search goes on with the next. 0 is refused because it means an unknown line in
        // ReportCase.
        if (error != std::errc() || end == digits || number == 0)
        {
            continue;
        }
        // Both outputs are set together and only here, so without a match they keep their values.
        // From "x; file: a.cpp; line: 12; function: f" come "a.cpp" and 12, and the first line
        // that fits wins.
        file = text.substr(fileAt + kFile.size(), lineAt - fileAt - kFile.size());
        line = number;
        return;
    }
}

} // namespace

bool ReportCase::Failed() const noexcept
{
    return IsFailure(outcome);
}

std::string_view ReportCase::Suite() const noexcept
{
    // The result is a view into path, valid only while the case lives and its path is unchanged. A
    // path without a dot has an empty suite and is itself the name.
    const std::size_t dot = path.rfind('.');
    return dot == std::string::npos ? std::string_view() : std::string_view(path).substr(0, dot);
}

std::string_view ReportCase::Name() const noexcept
{
    const std::size_t dot = path.rfind('.');
    return dot == std::string::npos ? std::string_view(path)
                                    : std::string_view(path).substr(dot + 1);
}

std::string ReportCase::SkipReason() const
{
    static constexpr std::string_view kSkipped = "Skipped: ";
    const std::string last = message.empty() ? std::string() : message.back();
    // Searching backwards from position 0 can match only at the start, so this is a prefix test. A
    // last line without the prefix is returned whole, and a case without a message has an empty
    // reason.
    return last.rfind(kSkipped, 0) == 0 ? last.substr(kSkipped.size()) : last;
}

void ReportCounts::Add(const ReportCase& result) noexcept
{
    ++tests;
    // A case lands in exactly one of skipped, failed and passed, so the three add up to tests. An
    // outcome that is neither a skip nor a failure counts as passed; flaky is a part of passed,
    // not a fourth group.
    if (IsSkip(result.outcome))
    {
        ++skipped;
    }
    else if (result.Failed())
    {
        ++failed;
    }
    else
    {
        ++passed;
        flaky += result.Flaky() ? 1 : 0;
    }
}

std::string_view OutcomeName(CaseOutcome outcome) noexcept
{
    switch (outcome)
    {
    case CaseOutcome::Passed:
        return "passed";
    case CaseOutcome::Failed:
        return "failed";
    case CaseOutcome::Error:
        return "error";
    case CaseOutcome::Exception:
        return "exception";
    case CaseOutcome::Unknown:
        return "unknown";
    case CaseOutcome::Skipped:
        return "skipped";
    case CaseOutcome::Crashed:
        return "crashed";
    case CaseOutcome::Exited:
        return "exited";
    case CaseOutcome::TimedOut:
        return "timedOut";
    case CaseOutcome::Interrupted:
        return "interrupted";
    case CaseOutcome::NotRun:
        return "notRun";
    }
    // Reached only by a value outside the enumerators. The switch has no default, so a compiler
    // can warn when a new outcome lacks its word.
    return "unknown";
}

std::string_view LeakName(Leak leak) noexcept
{
    switch (leak)
    {
    case Leak::HoldingOutput:
        return "holdingOutput";
    case Leak::Process:
        return "process";
    case Leak::None:
        break;
    }
    return {};
}

std::string WellFormedUTF8(std::string_view bytes)
{
    // Pure ASCII is already well formed and is copied without decoding.
    if (unicode::IsAscii(bytes))
    {
        return std::string(bytes);
    }
    std::string out;
    out.reserve(bytes.size());
    while (!bytes.empty())
    {
        const unicode::Decoded decoded = unicode::DecodeUTF8(bytes);
        if (decoded.valid)
        {
            // A valid sequence is copied as its original bytes; an invalid one is replaced, and
            // decoding resumes after the length the decoder reports for it.
            out.append(bytes.data(), decoded.length);
        }
        else
        {
            kestova::utility::AppendUTF8(out, unicode::kReplacement);
        }
        bytes.remove_prefix(decoded.length);
    }
    return out;
}

std::string Shortened(std::string text)
{
    constexpr std::size_t kLength = 4096;
    if (text.size() <= kLength)
    {
        return text;
    }
    std::size_t cut = kLength;
    // Steps back until the first byte cut off is not a continuation byte. With a three-byte
    // character at 4095 to 4097, byte 4096 is a continuation, so the cut moves to 4095 and the
    // character is dropped whole.
    while (cut > 0 && unicode::IsContinuationByte(static_cast<unsigned char>(text[cut])))
    {
        --cut;
    }
    text.resize(cut);
    return text + "...";
}

std::string Summary(const std::vector<std::string>& message, std::string_view fallback)
{
    return message.empty() || message.front().empty() ? std::string(fallback)
                                                      : Shortened(message.front());
}

std::string JoinLines(const std::vector<std::string>& lines)
{
    std::string text;
    for (std::size_t index = 0; index < lines.size(); ++index)
    {
        text += index == 0 ? "" : "\n";
        text += lines[index];
    }
    return text;
}

std::string UtcNow()
{
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm parts{};
    char text[32] = "";
    // If the time cannot be broken down, the buffer stays empty and so does the result.
    if (::gmtime_r(&now, &parts) != nullptr)
    {
        std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    }
    return text;
}

std::string ThreeDecimals(double value)
{
    // Works in whole thousandths, so no decimal point from the locale can get in. The upper bound
    // keeps the product within long long; values from 1e15 up become 0 like the negative and
    // non-finite ones.
    const long long thousandths =
        std::isfinite(value) && value > 0 && value < 1e15 ? std::llround(value * 1000) : 0;
    // Adding 1000 keeps the leading zeros: 0.007 gives 7, then "1007", whose first digit is
    // dropped, and the result is "0.007".
    const std::string fraction = std::to_string(1000 + thousandths % 1000);
    return std::to_string(thousandths / 1000) + "." + fraction.substr(1);
}

ReportCase ReportCaseOf(const CaseResult& result)
{
    using kestova::utility::UTF16ToUTF8;
    ReportCase out;
    out.path = UTF16ToUTF8(result.qualifiedName);
    out.outcome = result.outcome;
    out.signal = result.signal;
    out.exitStatus = result.exitStatus;
    out.timeoutSeconds = result.timeoutSeconds;
    out.leak = result.leak;
    out.attempts = result.attempt;
    out.milliseconds = std::chrono::duration<double, std::milli>(result.elapsed).count();
    // Line by line from the runner's text, so that a huge message is converted once and
    // held once; the console's lines are a few.
    AppendLines(out.message, result.message);
    std::u16string consoleLines;
    AppendConsoleLines(result, consoleLines);
    AppendLines(out.message, consoleLines);
    // Must follow both appends, since it searches the finished lines. The place found also serves
    // as the case's own file and line here.
    ReadLocation(out.message, out.failureFile, out.failureLine);
    out.file = out.failureFile;
    out.line = out.failureLine;
    out.trace = ExactUTF8(result.trace);
    // Captured output is raw bytes and may hold ill-formed UTF-8, which is repaired here because
    // the JSON writer passes such bytes through as they are.
    out.out = WellFormedUTF8(result.out.Bytes());
    out.err = WellFormedUTF8(result.err.Bytes());
    out.outTruncated = result.out.Truncated();
    out.errTruncated = result.err.Truncated();
    for (const EarlierAttempt& earlier : result.earlierAttempts)
    {
        out.earlier.push_back({earlier.outcome, {}});
        AppendLines(out.earlier.back().message, earlier.message);
    }
    return out;
}

void RunCollector::RunStarted(const std::u16string& path)
{
    ReportRun run;
    run.path = kestova::utility::UTF16ToUTF8(path);
    run.started = UtcNow();
    run.start = std::chrono::steady_clock::now();
    // The seed is copied at this moment, so a later change at the source does not alter a run
    // already started.
    if (mSeed != nullptr)
    {
        run.seed = *mSeed;
    }
    mRuns.push_back(std::move(run));
    mOpen = true;
    mStopped = false;
}

void RunCollector::Add(ReportCase result)
{
    if (!mOpen)
    {
        // The empty path stands for a run of all tests.
        RunStarted(u"");
    }
    mRuns.back().cases.push_back(std::move(result));
    // Brought up to date with each case, so a run that never gets its RunFinished still shows the
    // time up to its last case.
    mRuns.back().milliseconds = std::chrono::duration<double, std::milli>(
                                    std::chrono::steady_clock::now() - mRuns.back().start)
                                    .count();
}

void RunCollector::Stopped()
{
    // For an open run only a flag is set, and RunFinished turns it into the end word. A run
    // already closed has its end word replaced directly; with no runs nothing happens.
    if (mOpen)
    {
        mStopped = true;
    }
    else if (!mRuns.empty())
    {
        mRuns.back().end = "interrupted";
    }
}

void RunCollector::RunFinished(bool terminated)
{
    // Without an open run the call does nothing, so a second one cannot change the end or the time
    // of a closed run.
    if (!mOpen)
    {
        return;
    }
    mOpen = false;
    ReportRun& run = mRuns.back();
    // An interruption takes precedence over termination when both apply.
    run.end = mStopped ? "interrupted" : terminated ? "terminated" : "finished";
    mStopped = false;
    run.milliseconds =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - run.start)
            .count();
}

} // namespace TeluvConsole
