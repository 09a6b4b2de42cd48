/*
 * Writes a TAP version 13 stream line by line, as events arrive. Begin puts out the version line
 * once, and RunStarted, CaseFinished and Finish call it first, so the header leads whichever of
 * them comes first. TestPoint turns a case into its result line and, where there is more to tell,
 * an indented YAML block. One counter numbers the cases across all runs, and Finish writes it as
 * the closing plan.
 */
#include "report/TapReport.h"

#include <kestova/utility/Unicode.h>

namespace TeluvConsole
{
namespace
{

// A TAP description or directive: '#' would start a directive and '\' escapes.
void AppendTapText(std::string& out, std::string_view text)
{
    for (const char c : text)
    {
        if (c == '#' || c == '\\')
        {
            out += '\\';
        }
        // Control characters, line breaks among them, become spaces so the text stays on one line.
        // Where char is signed, the bytes of a multibyte UTF-8 character are negative; the test
        // against 0 lets them through.
        out += c < 0x20 && c >= 0 ? ' ' : c;
    }
}

// A double-quoted YAML scalar in the escapes TAP::Parser's YAMLish reader knows.
void AppendYamlString(std::string& out, std::string_view text)
{
    out += '"';
    for (const char c : text)
    {
        // Compared as unsigned, since a signed byte of a UTF-8 character would be below 0x20 and
        // be escaped.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\')
        {
            out += '\\';
            out += c;
        }
        else if (c == '\n')
        {
            out += "\\n";
        }
        else if (c == '\t')
        {
            out += "\\t";
        }
        else if (byte < 0x20 || byte == 0x7F)
        {
            out += "\\x";
            kestova::unicode::AppendHex(out, byte, 2);
        }
        else
        {
            out += c;
        }
    }
    out += '"';
}

} // namespace

void TapReport::Begin()
{
    if (!mBegun)
    {
        mBegun = true;
        mOutput.Append("TAP version 13\n");
    }
}

void TapReport::RunStarted(const ReportRun& run)
{
    Begin();
    std::string line = "# test.run ";
    AppendTapText(line, run.path.empty() ? "(all)" : run.path);
    if (run.seed)
    {
        // A seed of 42 gives "# seed 42 (--seed 42 repeats this order)", on a comment line of its
        // own.
        line += "\n# seed " + std::to_string(*run.seed) + " (--seed " + std::to_string(*run.seed) +
                " repeats this order)";
    }
    mOutput.Append(line + "\n");
}

std::string TapReport::TestPoint(const ReportCase& result, std::size_t number)
{
    std::string out = result.Failed() ? "not ok " : "ok ";
    out += std::to_string(number) + " - ";
    AppendTapText(out, result.path);
    if (IsSkip(result.outcome))
    {
        // This '#' is added outside AppendTapText because it has to start a directive; those in
        // the path and the reason are escaped. A skipped case numbered 7 reads "ok 7 - path # SKIP
        // reason".
        out += " # SKIP ";
        AppendTapText(out, result.SkipReason());
    }
    out += '\n';
    // A case that did not fail still gets a block when it was flaky or left a trace or output;
    // otherwise the result line stands alone.
    const bool block =
        IsFailure(result.outcome) ||
        result.Flaky() || !result.trace.empty() || !result.out.empty() || !result.err.empty();
    if (!block)
    {
        return out;
    }
    out += "  ---\n  outcome: " + std::string(OutcomeName(result.outcome)) +
           "\n  attempts: " + std::to_string(result.attempts) +
           "\n  duration_ms: " + ThreeDecimals(result.milliseconds) + "\n";
    if (!result.file.empty())
    {
        out += "  file: ";
        AppendYamlString(out, result.file);
        out += "\n  line: " + std::to_string(result.line) + "\n";
    }
    if (!result.message.empty())
    {
        out += "  message: ";
        AppendYamlString(out, JoinLines(result.message));
        out += '\n';
    }
    if (!result.earlier.empty())
    {
        // Keyed by attempt number: the YAMLish reader takes an item of a list that holds
        // ": " for a mapping.
        out += "  earlier_attempts:\n";
        // Attempts count from 1, so the entry at index 0 is written under the key 1.
        for (std::size_t index = 0; index < result.earlier.size(); ++index)
        {
            out += "    " + std::to_string(index + 1) + ": ";
            AppendYamlString(out, JoinLines(result.earlier[index].message));
            out += '\n';
        }
    }
    for (const auto& [name, text] :
         {std::pair<const char*, const std::string*>("trace", &result.trace),
          {"stdout", &result.out},
          {"stderr", &result.err}})
    {
        if (!text->empty())
        {
            out += std::string("  ") + name + ": ";
            AppendYamlString(out, *text);
            out += '\n';
        }
    }
    return out + "  ...\n";
}

void TapReport::CaseFinished(const ReportCase& result)
{
    Begin();
    // The number is not reset between runs: after runs of 3 and 2 cases, the second run's cases
    // follow on from the first's, and the plan covers all 5.
    mOutput.Append(TestPoint(result, ++mNumber));
}

void TapReport::RunFinished(const ReportRun&, std::size_t testsRun, std::size_t testsFailed,
                            bool terminated)
{
    mOutput.Append("# " + std::to_string(testsRun) + " run, " + std::to_string(testsFailed) +
                   " failed" + (terminated ? ", terminated by a case" : "") + "\n");
}

void TapReport::Finish()
{
    if (mFinished)
    {
        return;
    }
    mFinished = true;
    // A report that saw no run still needs its version line ahead of the plan.
    Begin();
    // The plan comes last because the number of cases is known only now.
    mOutput.Append("1.." + std::to_string(mNumber) + "\n");
    mOutput.Close();
}

} // namespace TeluvConsole
