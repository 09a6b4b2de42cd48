/*
 * Builds the JSON report as a single string. Render goes over the runs twice: once to add up
 * totals, which stand ahead of the runs in the document, and once to write the runs with their own
 * counts and cases. The helpers append to the same string, so what is written follows the order of
 * the calls, and commas and line breaks are placed by hand. Text from the results passes through
 * AppendJsonString, fractional times through ThreeDecimals.
 */
#include "report/JsonReport.h"

#include <kestova/utility/Unicode.h>

namespace TeluvConsole
{
namespace
{

// Writes the strings as a JSON array on one line: no lines give [], two give ["a", "b"].
void AppendLines(std::string& out, const std::vector<std::string>& lines)
{
    out += '[';
    for (std::size_t index = 0; index < lines.size(); ++index)
    {
        out += index == 0 ? "" : ", ";
        AppendJsonString(out, lines[index]);
    }
    out += ']';
}

void AppendCounts(std::string& out, const ReportCounts& counts)
{
    out += "{\"tests\": " + std::to_string(counts.tests) +
           ", \"passed\": " + std::to_string(counts.passed) +
           ", \"failed\": " + std::to_string(counts.failed) +
           ", \"skipped\": " + std::to_string(counts.skipped) +
           ", \"flaky\": " + std::to_string(counts.flaky) + "}";
}

// A field that only some outcomes have: its value or null.
std::string NumberOrNull(bool present, const std::string& value)
{
    return present ? value : "null";
}

// Writes one case as an object without a comma or line feed after it; Render puts the separators
// between cases. The keys are the same for any outcome, and a value that does not apply is null,
// so a reader need not test whether a key exists.
void AppendCase(std::string& out, const ReportCase& result)
{
    // Starts with the comma that closes the field before it, which is why "path", the first field,
    // is written without this helper. The name is not escaped, so it must be a plain literal.
    const auto field = [&out](const char* name)
    {
        out += ",\n          \"";
        out += name;
        out += "\": ";
    };
    out += "        {\n          \"path\": ";
    AppendJsonString(out, result.path);
    field("suite");
    AppendJsonString(out, result.Suite());
    field("name");
    AppendJsonString(out, result.Name());
    field("file");
    if (result.file.empty())
    {
        out += "null";
    }
    else
    {
        AppendJsonString(out, result.file);
    }
    field("line");
    out += NumberOrNull(result.line != 0, std::to_string(result.line));
    field("tags");
    AppendLines(out, result.tags);
    field("outcome");
    AppendJsonString(out, OutcomeName(result.outcome));
    field("flaky");
    out += result.Flaky() ? "true" : "false";
    field("attempts");
    out += std::to_string(result.attempts);
    field("durationMs");
    out += ThreeDecimals(result.milliseconds);
    field("message");
    AppendLines(out, result.message);
    field("trace");
    AppendJsonString(out, result.trace);
    field("signal");
    // The number counts only for these two outcomes, and 0 means that no signal is known, so both
    // conditions must hold.
    const bool signalled =
        result.outcome == CaseOutcome::Crashed || result.outcome == CaseOutcome::Interrupted;
    out += NumberOrNull(signalled && result.signal != 0, std::to_string(result.signal));
    field("exitStatus");
    // The outcome decides here and not the number, since an exit status of 0 is a real value: a
    // case that exited with 0 shows 0, a passed one null.
    out += NumberOrNull(result.outcome == CaseOutcome::Exited, std::to_string(result.exitStatus));
    field("timeoutSeconds");
    out +=
        NumberOrNull(result.outcome == CaseOutcome::TimedOut, ThreeDecimals(result.timeoutSeconds));
    field("leak");
    if (result.leak == Leak::None)
    {
        out += "null";
    }
    else
    {
        AppendJsonString(out, LeakName(result.leak));
    }
    field("stdout");
    AppendJsonString(out, result.out);
    field("stdoutTruncated");
    out += result.outTruncated ? "true" : "false";
    field("stderr");
    AppendJsonString(out, result.err);
    field("stderrTruncated");
    out += result.errTruncated ? "true" : "false";
    field("earlierAttempts");
    out += '[';
    for (std::size_t index = 0; index < result.earlier.size(); ++index)
    {
        out += index == 0 ? "" : ", ";
        out += "{\"outcome\": ";
        AppendJsonString(out, OutcomeName(result.earlier[index].outcome));
        out += ", \"message\": ";
        AppendLines(out, result.earlier[index].message);
        out += '}';
    }
    out += "]\n        }";
}

} // namespace

void AppendJsonString(std::string& out, std::string_view text)
{
    out += '"';
    for (const char c : text)
    {
        // Where char is signed, a UTF-8 byte such as 0xC3 is negative and would count as below
        // 0x20; the unsigned copy keeps such bytes out of the escape branch.
        const auto byte = static_cast<unsigned char>(c);
        switch (c)
        {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            if (byte < 0x20 || byte == 0x7F)
            {
                out += "\\u00";
                kestova::unicode::AppendHex(out, byte, 2);
            }
            else
            {
                // Bytes from 0x80 up pass unchanged, so the text must be well-formed UTF-8 before
                // it comes here.
                out += c;
            }
        }
    }
    out += '"';
}

std::string JsonReport::Render(const std::vector<ReportRun>& runs) const
{
    ReportCounts totals;
    double milliseconds = 0;
    for (const ReportRun& run : runs)
    {
        // The total is the sum of the runs' own times; time between two runs is not in it.
        milliseconds += run.milliseconds;
        for (const ReportCase& result : run.cases)
        {
            totals.Add(result);
        }
    }
    std::string out =
        "{\n  \"schema\": \"teluv-report\",\n  \"version\": " + std::to_string(kSchemaVersion) +
        ",\n  \"tool\": {\"name\": " + "\"teluv-console\", \"version\": ";
    AppendJsonString(out, Metadata().toolVersion);
    out += "},\n  \"seed\": ";
    out += Metadata().seed ? std::to_string(*Metadata().seed) : "null";
    out += ",\n  \"durationMs\": " + ThreeDecimals(milliseconds) + ",\n  \"totals\": ";
    AppendCounts(out, totals);
    out += ",\n  \"runs\": [";
    for (std::size_t index = 0; index < runs.size(); ++index)
    {
        const ReportRun& run = runs[index];
        ReportCounts counts;
        for (const ReportCase& result : run.cases)
        {
            counts.Add(result);
        }
        // The comma goes before a run and not after it, so the last one leaves no trailing comma,
        // which JSON forbids.
        out += index == 0 ? "\n    {\n      \"path\": " : ",\n    {\n      \"path\": ";
        AppendJsonString(out, run.path);
        out += ",\n      \"started\": ";
        AppendJsonString(out, run.started);
        out += ",\n      \"seed\": ";
        out += run.seed ? std::to_string(*run.seed) : "null";
        out += ",\n      \"durationMs\": " + ThreeDecimals(run.milliseconds) + ",\n      \"end\": ";
        AppendJsonString(out, run.end);
        out += ",\n      \"counts\": ";
        AppendCounts(out, counts);
        out += ",\n      \"cases\": [";
        for (std::size_t at = 0; at < run.cases.size(); ++at)
        {
            out += at == 0 ? "\n" : ",\n";
            AppendCase(out, run.cases[at]);
        }
        // Without cases the bracket closes at once, giving "cases": []; otherwise it goes on a
        // line of its own.
        out += run.cases.empty() ? "]\n    }" : "\n      ]\n    }";
    }
    out += runs.empty() ? "]\n}\n" : "\n  ]\n}\n";
    return out;
}

} // namespace TeluvConsole
