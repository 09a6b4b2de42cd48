/*
 * Renders all runs as one XML document grouped by file, not by run. Render first sorts the cases
 * into a list for each file, then writes the seeds as comments, then each file element with its
 * cases through WriteCase. The lists hold pointers into the runs passed in, so those must stay
 * unchanged until the text is complete.
 */
#include "report/SonarQubeReport.h"

#include "report/XmlWriter.h"

#include <kestova/utility/StringConversion.h>

#include <cmath>
#include <map>

namespace TeluvConsole
{
namespace
{

using kestova::utility::UTF8ToUTF16;

// Rounds to the nearest whole number, halves upwards: 0.4 gives 0 and 2.5 gives 3. Negative,
// infinite and NaN durations give 0.
std::string WholeMilliseconds(double milliseconds)
{
    return std::to_string(
        std::isfinite(milliseconds) && milliseconds > 0 ? std::llround(milliseconds) : 0);
}

void WriteCase(XmlWriter& xml, const ReportCase& result)
{
    xml.Raw("    <testCase")
        .Attribute("name", UTF8ToUTF16(result.path))
        .AsciiAttribute("duration", WholeMilliseconds(result.milliseconds));
    // A case that neither failed nor was skipped has no child element, so its tag closes itself.
    if (!result.Failed() && !IsSkip(result.outcome))
    {
        xml.Raw("/>\n");
        return;
    }
    if (IsSkip(result.outcome))
    {
        xml.Raw(">\n      <skipped")
            .Attribute("message", UTF8ToUTF16(result.SkipReason()))
            .Raw("/>\n");
    }
    else
    {
        // A failed check is a failure; whatever else ended the case, an error.
        const char* element = result.outcome == CaseOutcome::Failed ? "failure" : "error";
        const std::string summary = Summary(result.message, OutcomeName(result.outcome));
        xml.Raw(std::string(">\n      <") + element)
            .Attribute("message", UTF8ToUTF16(summary))
            .Raw(">")
            .TextUTF8(JoinLines(result.message));
        // Captured output follows the message inside the same element, each stream under its own
        // label after a blank line; an empty stream leaves no label.
        for (const auto& [name, text] :
             {std::pair<const char*, const std::string*>("standard output", &result.out),
              {"standard error", &result.err}})
        {
            if (!text->empty())
            {
                xml.TextUTF8(std::string("\n\n") + name + ":\n").TextUTF8(*text);
            }
        }
        xml.Raw(std::string("</") + element + ">\n");
    }
    xml.Raw("    </testCase>\n");
}

} // namespace

std::string SonarQubeReport::Render(const std::vector<ReportRun>& runs) const
{
    // Files in the order they first appear; cases in their run's order within each.
    std::vector<std::string> files;
    // The map sorts its keys, so the order of appearance is kept separately in the vector.
    std::map<std::string, std::vector<const ReportCase*>> cases;
    for (const ReportRun& run : runs)
    {
        for (const ReportCase& result : run.cases)
        {
            const std::string file =
                result.file.empty() ? std::string(result.Suite()) : result.file;
            auto& list = cases[file];
            // Looking up a new file creates an empty list, which marks its first appearance: cases
            // from b, a, b list the files as b, a. A case that ran in two runs is listed twice
            // under its file.
            if (list.empty())
            {
                files.push_back(file);
            }
            list.push_back(&result);
        }
    }
    std::string out;
    {
        // The inner scope destroys the writer and its sink before the string they refer to is
        // returned.
        StringSink sink(out);
        XmlWriter xml(sink);
        xml.Raw("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testExecutions version=\"1\">\n");
        // The format has no place for a run's data: a comment keeps the seed with the cases.
        for (const ReportRun& run : runs)
        {
            if (run.seed)
            {
                xml.Raw("  <!-- seed " + std::to_string(*run.seed) + " -->\n");
            }
        }
        for (const std::string& file : files)
        {
            xml.Raw("  <file").Attribute("path", UTF8ToUTF16(file)).Raw(">\n");
            for (const ReportCase* result : cases[file])
            {
                WriteCase(xml, *result);
            }
            xml.Raw("  </file>\n");
        }
        xml.Raw("</testExecutions>\n");
    }
    return out;
}

} // namespace TeluvConsole
