#include "report/GitHubReport.h"

#include <kestova/utility/Unicode.h>

namespace TeluvConsole
{
namespace
{

// The workflow command escapes: % and line ends in the message, and also : and , in a
// property. Other control bytes would reach the log viewer raw; they are shown as \xNN.
std::string Escaped(std::string_view text, bool property)
{
    std::string out;
    for (const char c : text)
    {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '%')
        {
            out += "%25";
        }
        else if (c == '\r')
        {
            out += "%0D";
        }
        else if (c == '\n')
        {
            out += "%0A";
        }
        else if (property && c == ':')
        {
            out += "%3A";
        }
        else if (property && c == ',')
        {
            out += "%2C";
        }
        else if ((byte < 0x20 && c != '\t') || byte == 0x7F)
        {
            kestova::unicode::AppendByteEscape(out, byte);
        }
        else
        {
            out += c;
        }
    }
    return out;
}

} // namespace

std::string GitHubReport::Annotation(const ReportCase& result)
{
    const bool flaky = result.Flaky();
    if (!result.Failed() && !flaky)
    {
        return {};
    }
    std::string out = flaky ? "::warning " : "::error ";
    // On the failing check's line where the message names it, else on the declaration.
    const bool atCheck = !result.failureFile.empty();
    const std::string& file = atCheck ? result.failureFile : result.file;
    if (!file.empty())
    {
        out += "file=" + Escaped(file, true) + ",line=" +
               std::to_string(atCheck ? result.failureLine : result.line) + ",";
    }
    std::string title = result.path + " " + std::string(OutcomeName(result.outcome));
    std::string message = JoinLines(result.message);
    if (flaky)
    {
        title = result.path + " flaky";
        message = "passed on attempt " + std::to_string(result.attempts) +
                  " after: " + JoinLines(result.earlier.back().message);
    }
    if (message.empty())
    {
        message = OutcomeName(result.outcome);
    }
    out += "title=" + Escaped(title, true) + "::" + Escaped(Shortened(std::move(message)), false) +
           "\n";
    return out;
}

void GitHubReport::RunStarted(const ReportRun& run)
{
    if (run.seed)
    {
        const std::string seed = std::to_string(*run.seed);
        mOutput.Append("::notice title=Seed " + seed + "::--seed " + seed +
                       " repeats this order\n");
    }
}

void GitHubReport::CaseFinished(const ReportCase& result)
{
    mOutput.Append(Annotation(result));
}

} // namespace TeluvConsole
