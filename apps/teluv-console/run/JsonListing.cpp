/*
 * Builds the document by appending to one string in a single pass over the cases, with the
 * punctuation written by hand and text values going through AppendJsonString. A case has the same
 * keys whatever is known of it: what its declaration lacks comes out as null or as an empty list.
 */
#include "run/JsonListing.h"

#include "report/JsonReport.h"
#include "report/ReportCase.h"

#include <kestova/utility/StringConversion.h>

namespace TeluvConsole
{

std::string JsonListing(const std::string& path, const std::vector<ListedCase>& cases)
{
    std::string out = "{\n  \"schema\": \"teluv-listing\",\n  \"version\": 1,\n  \"path\": ";
    AppendJsonString(out, path);
    out += ",\n  \"cases\": [";
    for (std::size_t index = 0; index < cases.size(); ++index)
    {
        const ListedCase& listed = cases[index];
        // The same path, suite and name as the reports give, so the two join by path.
        ReportCase named;
        named.path = WellFormedUTF8(kestova::utility::UTF16ToUTF8(kestova::UTF16String(
            listed.qualifiedName.begin(), listed.qualifiedName.end())));
        // The separator goes before a case rather than after it, so no comma trails the last one.
        out += index == 0 ? "\n    {\"path\": " : ",\n    {\"path\": ";
        AppendJsonString(out, named.path);
        out += ", \"suite\": ";
        AppendJsonString(out, named.Suite());
        out += ", \"name\": ";
        AppendJsonString(out, named.Name());
        out += ", \"file\": ";
        // A missing declaration and an empty file name both give null.
        if (listed.declaration && !listed.declaration->file.empty())
        {
            AppendJsonString(out, WellFormedUTF8(listed.declaration->file));
        }
        else
        {
            out += "null";
        }
        out += ", \"line\": ";
        // A line of 0 counts as unknown and gives null too.
        out += listed.declaration && listed.declaration->line != 0
                   ? std::to_string(listed.declaration->line)
                   : "null";
        out += ", \"tags\": [";
        if (listed.declaration)
        {
            for (std::size_t tag = 0; tag < listed.declaration->tags.size(); ++tag)
            {
                out += tag == 0 ? "" : ", ";
                AppendJsonString(out, WellFormedUTF8(listed.declaration->tags[tag]));
            }
        }
        out += "], \"disabled\": ";
        out += listed.disabled ? "true}" : "false}";
    }
    // Without cases the bracket closes at once, as []; otherwise it gets a row of its own.
    out += cases.empty() ? "]\n}\n" : "\n  ]\n}\n";
    return out;
}

} // namespace TeluvConsole
