/*
 * Turns the events of a run into TeamCity service messages and appends them to the report output.
 * RunStarted opens a suite, CaseFinished adds the block that Messages builds for one case, and
 * RunFinished or Finish closes the suite. mOpen and mSuite carry the open suite between those
 * calls, so the closing message repeats the name that opened it.
 */
#include "report/TeamCityReport.h"

#include <kestova/utility/StringConversion.h>
#include <kestova/utility/Unicode.h>

#include <cmath>

namespace TeluvConsole
{
namespace
{

namespace unicode = kestova::unicode;

// Only the values are escaped; the message and attribute names go out as given, so they must be
// plain words. A testFinished message with the name a|b becomes ##teamcity[testFinished
// name='a||b'] and a line feed.
std::string Message(std::string_view name,
                    std::initializer_list<std::pair<const char*, std::string_view>> attributes)
{
    std::string out = "##teamcity[";
    out += name;
    for (const auto& [attribute, value] : attributes)
    {
        out += ' ';
        out += attribute;
        out += "='";
        out += TeamCityValue(value);
        out += '\'';
    }
    return out + "]\n";
}

} // namespace

// Decodes one character per pass and drops its bytes from the front, so the loop relies on a
// nonzero decoded length even for ill-formed input.
std::string TeamCityValue(std::string_view text)
{
    std::string out;
    while (!text.empty())
    {
        const unicode::Decoded decoded = unicode::DecodeUTF8(text);
        const char32_t code = decoded.valid ? decoded.code : unicode::kReplacement;
        switch (code)
        {
        case U'\'':
            out += "|'";
            break;
        case U'\n':
            out += "|n";
            break;
        case U'\r':
            out += "|r";
            break;
        case U'|':
            out += "||";
            break;
        case U'[':
            out += "|[";
            break;
        case U']':
            out += "|]";
            break;
        case 0x85:
            out += "|x";
            break;
        case 0x2028:
            out += "|l";
            break;
        case 0x2029:
            out += "|p";
            break;
        default:
            // Control characters without a short escape are written as four hex digits: a tab
            // becomes |0x0009.
            if (code < 0x20 || code == 0x7F || (code > 0x7F && code < 0xA0))
            {
                out += "|0x";
                unicode::AppendHex(out, static_cast<std::uint32_t>(code), 4);
            }
            else if (decoded.valid)
            {
                // A valid character keeps its own bytes, with no need to encode it again.
                out.append(text.data(), decoded.length);
            }
            else
            {
                kestova::utility::AppendUTF8(out, code);
            }
        }
        text.remove_prefix(decoded.length);
    }
    return out;
}

std::string TeamCityReport::Messages(const ReportCase& result)
{
    const std::string& name = result.path;
    std::string out;
    // Each earlier attempt gets a complete start, failure and finish under the same name as the
    // final one, without output or duration. One failed attempt followed by a pass gives two start
    // and finish pairs, the first holding a testFailed.
    for (const ReportAttempt& attempt : result.earlier)
    {
        const std::string details = JoinLines(attempt.message);
        out += Message("testStarted", {{"name", name}, {"captureStandardOutput", "false"}});
        out += Message("testFailed",
                       {{"name", name},
                        {"message", Summary(attempt.message, OutcomeName(attempt.outcome))},
                        {"details", details}});
        out += Message("testFinished", {{"name", name}});
    }
    out += Message("testStarted", {{"name", name}, {"captureStandardOutput", "false"}});
    if (!result.out.empty())
    {
        out += Message("testStdOut", {{"name", name}, {"out", result.out}});
    }
    if (!result.err.empty())
    {
        out += Message("testStdErr", {{"name", name}, {"out", result.err}});
    }
    // The skip is tested first, so the final attempt gets testIgnored or testFailed but not both.
    if (IsSkip(result.outcome))
    {
        out += Message("testIgnored", {{"name", name}, {"message", result.SkipReason()}});
    }
    else if (result.Failed())
    {
        const std::string details = JoinLines(result.message);
        out += Message("testFailed",
                       {{"name", name},
                        {"message", Summary(result.message, OutcomeName(result.outcome))},
                        {"details", details}});
    }
    // A NaN, infinite or negative time is reported as 0, which also keeps llround away from values
    // it cannot convert; 1.5 ms becomes 2.
    const std::string duration = std::to_string(std::llround(
        std::isfinite(result.milliseconds) ? std::max(result.milliseconds, 0.0) : 0.0));
    out += Message("testFinished", {{"name", name}, {"duration", duration}});
    return out;
}

void TeamCityReport::RunStarted(const ReportRun& run)
{
    // Closes a suite that is still open, and must come before mSuite is overwritten or the closing
    // message would carry the new name.
    Finish();
    std::string out;
    // Sent once per report object, ahead of its first suite.
    if (!mRetrySupport)
    {
        mRetrySupport = true;
        out += Message("testRetrySupport", {{"enabled", "true"}});
    }
    mSuite = run.path.empty() ? "all" : run.path;
    mOpen = true;
    out += Message("testSuiteStarted", {{"name", mSuite}});
    if (run.seed)
    {
        const std::string seed = std::to_string(*run.seed);
        out += Message("message", {{"text", "seed " + seed + " (--seed " + seed +
                                                " repeats this order)"}});
    }
    mOutput.Append(out);
}

void TeamCityReport::CaseFinished(const ReportCase& result)
{
    mOutput.Append(Messages(result));
}

void TeamCityReport::RunFinished(const ReportRun&, std::size_t, std::size_t, bool)
{
    Finish();
}

void TeamCityReport::Finish()
{
    if (mOpen)
    {
        // With the flag cleared, a Finish after RunFinished writes nothing more.
        mOpen = false;
        mOutput.Append(Message("testSuiteFinished", {{"name", mSuite}}));
    }
}

} // namespace TeluvConsole
