/*
 * Sorts case outcomes into failures, skips and the runner's own outcomes, and puts a result into
 * words. AppendConsoleLines() builds the lines about how a case ended, what output was dropped and
 * what it leaked; FailureMessage() joins the same lines to the case's message, so both give the
 * same wording. The functions share no state.
 */
#include "report/CaseResult.h"

#include <cstdio>
#include <cstring>

namespace TeluvConsole
{
namespace
{

// RunnerOutcome() casts by number, which holds only while both enumerations agree.
static_assert(static_cast<int>(CaseOutcome::Skipped) ==
                  static_cast<int>(Teluv::RunObserver::Outcome::Skipped),
              "the runner's outcomes keep their numbers");

std::u16string Widen(const std::string& ascii)
{
    // Each byte becomes one UTF-16 unit without decoding, so only ASCII comes out right.
    return std::u16string(ascii.begin(), ascii.end());
}

std::string Seconds(double seconds)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", seconds);
    return text;
}

} // namespace

bool IsFailure(CaseOutcome outcome) noexcept
{
    // Defined by exclusion: an outcome added later counts as a failure until IsSkip() names it.
    return outcome != CaseOutcome::Passed && !IsSkip(outcome);
}

bool IsSkip(CaseOutcome outcome) noexcept
{
    return outcome == CaseOutcome::Skipped || outcome == CaseOutcome::NotRun;
}

bool EndsTheRun(CaseOutcome outcome) noexcept
{
    return outcome == CaseOutcome::Error || outcome == CaseOutcome::Exception ||
           outcome == CaseOutcome::Unknown;
}

Teluv::RunObserver::Outcome RunnerOutcome(CaseOutcome outcome) noexcept
{
    // Handled before the cast, as the runner is to see a skip here whatever number NotRun has.
    if (outcome == CaseOutcome::NotRun)
    {
        return Teluv::RunObserver::Outcome::Skipped;
    }
    return outcome <= CaseOutcome::Skipped ? static_cast<Teluv::RunObserver::Outcome>(outcome)
                                           : Teluv::RunObserver::Outcome::Failed;
}

std::string DescribeSignal(int signal)
{
    // Null for a number that is no known signal. Signal 11 gives "signal 11 (Segmentation fault)".
    const char* name = ::sigdescr_np(signal);
    return "signal " + std::to_string(signal) + " (" + (name != nullptr ? name : "unknown") + ")";
}

CaseResult NotRunResult(std::u16string qualifiedName, std::u16string_view reason)
{
    CaseResult result;
    result.qualifiedName = std::move(qualifiedName);
    result.outcome = CaseOutcome::NotRun;
    result.message = reason;
    result.reason = reason;
    result.log = reason;
    return result;
}

std::u16string SignalStopReason(int signal)
{
    return u"Not run: stopped by " + Widen(DescribeSignal(signal));
}

void AppendConsoleLines(const CaseResult& result, std::u16string& lines)
{
    switch (result.outcome)
    {
    case CaseOutcome::Crashed:
        lines += u"Crashed: " + Widen(DescribeSignal(result.signal)) + u"\n";
        break;
    case CaseOutcome::Exited:
        lines += u"Exited with status " + Widen(std::to_string(result.exitStatus)) + u"\n";
        break;
    case CaseOutcome::TimedOut:
        lines += u"Timed out after " + Widen(Seconds(result.timeoutSeconds)) + u" s\n";
        break;
    case CaseOutcome::Interrupted:
        lines += u"Interrupted by " + Widen(DescribeSignal(result.signal)) + u"\n";
        break;
    // Other outcomes get no line of their own, but the truncation and leak lines below may still
    // follow.
    default:
        break;
    }
    const auto truncated = [&](const CapturedOutput& output, const char* stream)
    {
        if (output.Truncated())
        {
            lines +=
                Widen("Output truncated: kept the first " + std::to_string(output.Size()) + " of " +
                      std::to_string(output.Written()) + " bytes written to " + stream + "\n");
        }
    };
    truncated(result.out, "standard output");
    truncated(result.err, "standard error");
    if (result.leak == Leak::HoldingOutput)
    {
        lines += u"Leaked a process holding its output\n";
    }
    else if (result.leak == Leak::Process)
    {
        lines += u"Leaked a process\n";
    }
    // Attempts count from 1, so a pass at the first try adds nothing; a pass at the second of
    // three gives "Passed on attempt 2 of 3 (flaky)".
    if (result.outcome == CaseOutcome::Passed && result.attempt > 1)
    {
        lines += Widen("Passed on attempt " + std::to_string(result.attempt) + " of " +
                       std::to_string(result.attemptsAllowed) + " (flaky)\n");
    }
}

std::u16string FailureMessage(const CaseResult& result)
{
    std::u16string message(result.message);
    std::u16string lines;
    AppendConsoleLines(result, lines);
    if (!lines.empty())
    {
        if (!message.empty())
        {
            message += u'\n';
        }
        // Every appended line ends in a newline; the last is dropped so the message doesn't end in
        // one. A message "x" with 100 of 250 bytes kept becomes "x", a newline, then the
        // truncation line.
        lines.pop_back();
        message += lines;
    }
    return message;
}

} // namespace TeluvConsole
