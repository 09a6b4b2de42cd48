/*
 * Builds the test report as one HTML page in a single string, with its styles inline. Render
 * flattens the runs into a list of entries, adds up the counts, picks the slowest cases and asks
 * once for the trends of the cases it will draw. The Append helpers then each add one section to
 * the same string, in page order: summary, failures, flaky cases, slowest cases, suites and the
 * full table. Text from cases goes through Html before it reaches the page, since a raw markup
 * character in it would break the structure.
 */
#include "report/HtmlReport.h"

#include <kestova/utility/Unicode.h>

#include <algorithm>
#include <map>
#include <optional>
#include <set>

namespace TeluvConsole
{
namespace
{

// Copied unescaped into the style element by AppendSummary. The class names here must match those
// the Append functions write, such as "seg passed" or "case flaky"; a class renamed on one side
// loses its colours or layout without any error.
constexpr const char* kStyle = R"(
body { font: 14px/1.4 system-ui, sans-serif; margin: 2em; color: #1d1d1f; background: #fff; }
h1 { font-size: 1.6em; margin: 0 0 .2em; }
h2 { font-size: 1.2em; margin: 1.6em 0 .6em; border-bottom: 1px solid #ddd; }
.banner { padding: .6em 1em; border-radius: 6px; color: #fff; font-weight: 600; }
.banner.passed { background: #2e7d32; } .banner.failed { background: #c62828; }
dl.summary { display: flex; gap: 2em; margin: 1em 0; }
dl.summary div { text-align: center; } dl.summary dt { color: #666; } dl.summary dd { margin: 0; font-size: 1.6em; font-weight: 600; }
article.case { border: 1px solid #e0e0e0; border-left: 4px solid #c62828; border-radius: 4px; padding: .4em 1em; margin: .8em 0; }
article.case.flaky { border-left-color: #ef6c00; }
article.case h3 { font-size: 1em; margin: .3em 0; font-family: ui-monospace, monospace; }
.outcome { display: inline-block; padding: 0 .5em; border-radius: 3px; background: #c62828; color: #fff; font-family: system-ui, sans-serif; font-size: .85em; margin-right: .5em; }
.flaky .outcome { background: #ef6c00; }
.meta { color: #555; margin: .2em 0; }
pre { background: #f6f8fa; padding: .6em; overflow-x: auto; white-space: pre-wrap; word-break: break-all; margin: .4em 0; }
.control { color: #b71c1c; background: #ffebee; }
.chart .row { display: grid; grid-template-columns: minmax(12em, 30%) 1fr 7em; gap: .6em; align-items: center; margin: .2em 0; }
.chart .label { font-family: ui-monospace, monospace; overflow: hidden; text-overflow: ellipsis; white-space: nowrap; }
.chart .track { background: #f0f0f0; height: 1em; border-radius: 2px; display: flex; overflow: hidden; }
.chart .value { text-align: right; color: #555; }
.seg.passed { background: #43a047; } .seg.failed { background: #e53935; } .seg.skipped { background: #9e9e9e; } .seg.time { background: #1e88e5; }
svg.trend { vertical-align: middle; margin-left: .6em; background: #f6f8fa; border-radius: 2px; }
svg.trend rect.passed { fill: #43a047; } svg.trend rect.failed { fill: #e53935; } svg.trend rect.skipped { fill: #9e9e9e; } svg.trend rect.flaky { fill: #ef6c00; }
table { border-collapse: collapse; width: 100%; } th, td { text-align: left; padding: .2em .6em; border-bottom: 1px solid #eee; }
td.path { font-family: ui-monospace, monospace; } td.number { text-align: right; }
tr.failed td.outcome-cell { color: #c62828; font-weight: 600; }
)";

// Text for an element or an attribute value: markup characters as references, and the
// control characters a page cannot show as the escapes the check messages use, marked.
void AppendHtml(std::string& out, std::string_view text, bool markControls = true)
{
    for (const char c : text)
    {
        // Compared as unsigned, because where char is signed the bytes of a multi-byte UTF-8
        // character are negative and would count as below 0x20. As it is, they fall through to the
        // plain append and stay intact.
        const auto byte = static_cast<unsigned char>(c);
        switch (c)
        {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        case '\n':
        case '\t':
            out += c;
            break;
        default:
            if (byte < 0x20 || byte == 0x7F)
            {
                // The marking span is markup itself, so it can stand only in element content.
                // Inside an attribute value or an SVG title it would be wrong, and callers there
                // pass false to get the bare escape.
                out += markControls ? "<span class=\"control\">" : "";
                kestova::unicode::AppendByteEscape(out, byte);
                out += markControls ? "</span>" : "";
            }
            else
            {
                out += c;
            }
        }
    }
}

// AppendHtml as a value, for use within a concatenation. Pass false for `markControls` when the
// text goes into an attribute or a title.
std::string Html(std::string_view text, bool markControls = true)
{
    std::string out;
    AppendHtml(out, text, markControls);
    return out;
}

// A CSS width for a bar: 50 of 200 gives 25 percent. A `whole` of 0, as when all the cases took no
// time, gives 0 instead of a division by zero, and the clamp keeps a bar within its track.
std::string Percent(double part, double whole)
{
    const double value = whole > 0 ? std::clamp(part / whole * 100.0, 0.0, 100.0) : 0.0;
    return ThreeDecimals(value) + "%";
}

// Switches the unit at one second: 250 is shown in ms, while 1500 is divided by 1000 and shown as
// 1.5 in s.
std::string TimeText(double milliseconds)
{
    return milliseconds >= 1000 ? ThreeDecimals(milliseconds / 1000.0) + " s"
                                : ThreeDecimals(milliseconds) + " ms";
}

// A case together with the run it belongs to, as the same path can occur in several runs. Both
// pointers are borrowed from the vector given to Render, so entries are cheap to copy and sort but
// must not outlive that vector.
struct Entry
{
    const ReportRun* run;
    const ReportCase* result;
};

// A strip of the case's last runs as an inline SVG, oldest on the left: a bar per run, as
// high as its time against the longest of them, coloured by its outcome, with the run's
// time and outcome as its tooltip.
void AppendTrend(std::string& out, const Trends* trends, const std::string& path)
{
    // Null when the report has no source of trends; the page is then drawn without strips.
    if (trends == nullptr)
    {
        return;
    }
    // A case without recorded runs gets no strip at all, rather than an empty box.
    const auto found = trends->find(path);
    if (found == trends->end() || found->second.empty())
    {
        return;
    }
    const std::vector<TrendPoint>& points = found->second;
    constexpr int kStep = 8;
    constexpr int kBar = 6;
    constexpr int kHeight = 18;
    // Bars are scaled within this one strip, so heights can be compared between runs of a case but
    // not between cases.
    double longest = 0;
    for (const TrendPoint& point : points)
    {
        longest = std::max(longest, point.milliseconds);
    }
    // Each run takes 8 units, so 5 runs make a strip 40 wide. The viewBox uses the same numbers as
    // width and height, which makes one unit one CSS pixel.
    const std::string width = std::to_string(static_cast<int>(points.size()) * kStep);
    std::string outcomes;
    for (const TrendPoint& point : points)
    {
        outcomes += (outcomes.empty() ? "" : " ") + std::string(OutcomeName(point.outcome));
    }
    out += "<svg class=\"trend\" xmlns=\"http://www.w3.org/2000/svg\" width=\"" + width +
           "\" height=\"" + std::to_string(kHeight) + "\" viewBox=\"0 0 " + width + " " +
           std::to_string(kHeight) + "\" role=\"img\" data-trend=\"" +
           std::to_string(points.size()) + "\" aria-label=\"last " +
           std::to_string(points.size()) + " runs: " + outcomes + "\">";
    // Starting at 1 with bars of 6 in steps of 8 leaves 2 between neighbours and 1 free at either
    // end.
    int x = 1;
    for (const TrendPoint& point : points)
    {
        const bool flaky = point.outcome == CaseOutcome::Passed && point.attempts > 1;
        // Flaky is tested first, since such a run also has the outcome Passed and would otherwise
        // be coloured as a plain pass.
        const char* kind = flaky                                   ? "flaky"
                           : point.outcome == CaseOutcome::Passed  ? "passed"
                           : IsSkip(point.outcome)                 ? "skipped"
                                                                   : "failed";
        // Every run stays visible, the quickest as a sliver.
        const int height = std::max(
            2, longest > 0 ? static_cast<int>(point.milliseconds / longest * (kHeight - 2) + 0.5)
                           : kHeight - 2);
        // SVG counts y downwards, so the top is worked out from the height to stand all bars on
        // one base line. With a longest run of 200 ms, one of 50 ms gets 50 / 200 * 16 + 0.5, cut
        // to 4, and y = 18 - 1 - 4 = 13; the longest gets height 16 and y = 1.
        out += std::string("<rect class=\"") + kind + "\" data-outcome=\"" +
               std::string(flaky ? "flaky" : OutcomeName(point.outcome)) + "\" x=\"" +
               std::to_string(x) + "\" y=\"" + std::to_string(kHeight - 1 - height) +
               "\" width=\"" + std::to_string(kBar) + "\" height=\"" + std::to_string(height) +
               "\"><title>" + Html(point.when, false) + ": " +
               std::string(flaky ? "passed on attempt " + std::to_string(point.attempts)
                                 : std::string(OutcomeName(point.outcome))) +
               ", " + TimeText(point.milliseconds) + "</title></rect>";
        x += kStep;
    }
    out += "</svg>";
}

// One box for a failed or flaky case: heading with trend, where and how long it ran, its message,
// the earlier attempts and the captured text. `index` becomes part of the element's id, so the
// caller must give each article on the page a different one.
void AppendCaseArticle(std::string& out, const Entry& entry, const Trends* trends,
                       std::size_t index)
{
    const ReportCase& result = *entry.result;
    const bool flaky = result.Flaky();
    out += std::string("<article class=\"case ") + (flaky ? "flaky" : "failed") +
           "\" id=\"failure-" + std::to_string(index) + "\" data-path=\"" +
           Html(result.path, false) + "\" data-outcome=\"" +
           std::string(flaky ? "flaky" : OutcomeName(result.outcome)) +
           "\">\n<h3><span class=\"outcome\">" +
           std::string(flaky ? "flaky" : OutcomeName(result.outcome)) + "</span>" +
           Html(result.path) + "</h3>";
    AppendTrend(out, trends, result.path);
    // A run with an empty path is shown as "(all)", so that the line does not end in a blank.
    out += "\n<p class=\"meta\">test.run " +
           Html(entry.run->path.empty() ? "(all)" : entry.run->path) + " · attempt " +
           std::to_string(result.attempts) + " · " + TimeText(result.milliseconds);
    if (!result.file.empty())
    {
        out += " · " + Html(result.file) + ":" + std::to_string(result.line);
    }
    out += "</p>\n";
    if (!result.message.empty())
    {
        out += "<pre class=\"message\">" + Html(JoinLines(result.message)) + "</pre>\n";
    }
    // The message above belongs to the reported attempt only; what went wrong in the attempts
    // before it is shown here, in the order they are stored.
    for (const ReportAttempt& attempt : result.earlier)
    {
        out +=
            "<p class=\"meta\">an earlier attempt: " + std::string(OutcomeName(attempt.outcome)) +
            "</p>\n<pre class=\"earlier\">" + Html(JoinLines(attempt.message)) + "</pre>\n";
    }
    // The first element names the tuple type in full, from which the list gets its type; the
    // others can then be plain braces. The texts are passed by pointer so that long output is not
    // copied into the list. The trace has no truncation flag, hence the fixed false.
    for (const auto& [name, kind, text, truncated] :
         {std::tuple<const char*, const char*, const std::string*, bool>("trace", "trace",
                                                                         &result.trace, false),
          {"standard output", "stdout", &result.out, result.outTruncated},
          {"standard error", "stderr", &result.err, result.errTruncated}})
    {
        // A stream the case left empty gets no block.
        if (!text->empty())
        {
            out += std::string("<details open><summary>") + name +
                   (truncated ? " (cut: the case wrote more)" : "") + "</summary><pre class=\"" +
                   kind + "\">" + Html(*text) + "</pre></details>\n";
        }
    }
    out += "</article>\n";
}

// The head, the banner and the counts.
void AppendSummary(std::string& out, const ReportMetadata& metadata, std::size_t runs,
                   const ReportCounts& totals, double milliseconds)
{
    // The policy forbids scripts and anything loaded from elsewhere, so the page has to carry all
    // it needs. Inline styles must stay allowed: the style element and the width attributes of the
    // bars depend on them.
    out += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
           "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
           "style-src 'unsafe-inline'\">\n<title>Test report: ";
    out += std::to_string(totals.failed) + " failed, " + std::to_string(totals.passed) +
           " passed</title>\n<style>" + kStyle + "</style>\n</head>\n<body>\n";
    out += "<h1>Test report</h1>\n<p class=\"meta\" id=\"generated\">teluv-console " +
           Html(metadata.toolVersion) + " · " + Html(UtcNow()) +
           (metadata.seed ? " · seed " + std::to_string(*metadata.seed) : std::string()) + " · " +
           std::to_string(runs) + " test.run</p>\n";
    // The failed count alone decides both the colour and the wording of the banner; flaky cases
    // show up in the counts below it without turning it red.
    const bool failed = totals.failed != 0;
    out += std::string("<p class=\"banner ") + (failed ? "failed" : "passed") +
           "\" id=\"status\">" +
           (failed ? std::to_string(totals.failed) + " of " + std::to_string(totals.tests) +
                         " tests failed"
                   : "All " + std::to_string(totals.tests) + " tests passed") +
           "</p>\n<dl class=\"summary\" id=\"summary\">";
    // The ids are fixed, independent of the visible labels, so a count can be found in the page by
    // its id. The time is added after the loop because it is formatted text and not a count.
    for (const auto& [name, id, value] :
         {std::tuple<const char*, const char*, std::size_t>("Tests", "count-tests", totals.tests),
          {"Passed", "count-passed", totals.passed},
          {"Failed", "count-failed", totals.failed},
          {"Skipped", "count-skipped", totals.skipped},
          {"Flaky", "count-flaky", totals.flaky}})
    {
        out += std::string("<div><dt>") + name + "</dt><dd id=\"" + id + "\">" +
               std::to_string(value) + "</dd></div>";
    }
    out += "<div><dt>Time</dt><dd id=\"duration\">" + TimeText(milliseconds) + "</dd></div></dl>\n";
}

// Takes its own copy to sort, as Render still needs the entries in run order for the failures, the
// suites and the table. The sort is stable, so cases with equal times stay in run order.
std::vector<Entry> Slowest(std::vector<Entry> entries)
{
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry& a, const Entry& b)
                     { return a.result->milliseconds > b.result->milliseconds; });
    // Taking the smaller size means resize can only shorten the list, never pad it with entries
    // whose pointers are null.
    entries.resize(std::min(entries.size(), HtmlReport::kSlowest));
    return entries;
}

// Draws a bar per case relative to the slowest one. It relies on the order Slowest gives: the
// first entry must have the longest time.
void AppendSlowest(std::string& out, const std::vector<Entry>& slowest, const Trends* trends)
{
    out += "<section id=\"slowest\">\n<h2>Slowest cases</h2>\n<div class=\"chart\">\n";
    // The first bar therefore fills its track; if the longest is 200 ms, a case of 50 ms fills a
    // quarter of it. The check guards front() against an empty list.
    const double longest = slowest.empty() ? 0 : slowest.front().result->milliseconds;
    for (const Entry& entry : slowest)
    {
        out += "<div class=\"row\" data-path=\"" + Html(entry.result->path, false) +
               "\"><span class=\"label\" title=\"" + Html(entry.result->path, false) + "\">" +
               Html(entry.result->path) +
               "</span><span class=\"track\"><span class=\"seg time\" "
               "style=\"width:" +
               Percent(entry.result->milliseconds, longest) +
               "\"></span></span><span class=\"value\">" + TimeText(entry.result->milliseconds);
        AppendTrend(out, trends, entry.result->path);
        out += "</span></div>\n";
    }
    out += "</div>\n</section>\n";
}

// Groups the cases by suite, across all runs, and draws one bar per suite split into passed,
// failed and skipped parts.
void AppendSuites(std::string& out, const std::vector<Entry>& entries)
{
    // Suites in the order they first ran.
    std::vector<std::string> suiteOrder;
    // The map iterates by name, so the order of first appearance is kept separately in suiteOrder.
    std::map<std::string, ReportCounts> suites;
    for (const Entry& entry : entries)
    {
        const std::string suite(entry.result->Suite());
        // This has to come before the suites[suite] below, which inserts the suite and would make
        // it look already known.
        if (suites.find(suite) == suites.end())
        {
            suiteOrder.push_back(suite);
        }
        suites[suite].Add(*entry.result);
    }
    out += "<section id=\"suites\">\n<h2>Suites</h2>\n<div class=\"chart\">\n";
    for (const std::string& suite : suiteOrder)
    {
        const ReportCounts& counts = suites[suite];
        out += "<div class=\"row suite\" data-suite=\"" + Html(suite, false) + "\" data-passed=\"" +
               std::to_string(counts.passed) + "\" data-failed=\"" + std::to_string(counts.failed) +
               "\" data-skipped=\"" + std::to_string(counts.skipped) + "\"><span class=\"label\">" +
               Html(suite) + "</span><span class=\"track\">";
        for (const auto& [kind, value] :
             {std::pair<const char*, std::size_t>("passed", counts.passed),
              {"failed", counts.failed},
              {"skipped", counts.skipped}})
        {
            // The parts share the suite's test count as their whole: with 3 passed and 1 failed of
            // 4 they take 75 and 25 percent. A count of 0 adds no element.
            if (value != 0)
            {
                out += std::string("<span class=\"seg ") + kind + "\" style=\"width:" +
                       Percent(static_cast<double>(value), static_cast<double>(counts.tests)) +
                       "\" title=\"" + std::to_string(value) + " " + kind + "\"></span>";
            }
        }
        out += "</span><span class=\"value\">" + std::to_string(counts.passed) + " / " +
               std::to_string(counts.tests) + " passed</span></div>\n";
    }
    out += "</div>\n</section>\n";
}

// Lists every entry in run order, whatever its outcome; a case that ran in two runs has two rows.
void AppendTable(std::string& out, const std::vector<Entry>& entries)
{
    out += "<section id=\"cases\">\n<h2>Every case</h2>\n<table>\n<thead><tr><th>Case</th>"
           "<th>Outcome</th><th>Attempts</th><th>Time</th></tr></thead>\n<tbody>\n";
    for (const Entry& entry : entries)
    {
        const ReportCase& result = *entry.result;
        // A flaky case has passed in the end, so its row says both; its number of attempts is in
        // the next cell.
        const std::string outcome =
            result.Flaky() ? "passed (flaky)" : std::string(OutcomeName(result.outcome));
        out += std::string("<tr class=\"") + (result.Failed() ? "failed" : "passed") +
               "\"><td class=\"path\">" + Html(result.path) + "</td><td class=\"outcome-cell\">" +
               outcome + "</td><td class=\"number\">" + std::to_string(result.attempts) +
               "</td><td class=\"number\">" + TimeText(result.milliseconds) + "</td></tr>\n";
    }
    out += "</tbody>\n</table>\n</section>\n";
}

} // namespace

// Works only from `runs` and the report's own metadata and trend source, and keeps nothing between
// calls, so it can be called again as runs are added. With no runs it still gives a complete page,
// with zero counts and empty sections.
std::string HtmlReport::Render(const std::vector<ReportRun>& runs) const
{
    ReportCounts totals;
    double milliseconds = 0;
    std::vector<Entry> entries;
    for (const ReportRun& run : runs)
    {
        milliseconds += run.milliseconds;
        for (const ReportCase& result : run.cases)
        {
            totals.Add(result);
            // Points into `runs`, which is const here and outlives the entries, so the addresses
            // stay valid until the page is built.
            entries.push_back({&run, &result});
        }
    }
    const std::vector<Entry> slowest = Slowest(entries);
    // The cases drawn with their trends, asked for in one go.
    std::optional<Trends> trends;
    // Without a trend function `trends` stays unset, and the strips are left out further down.
    if (mTrends)
    {
        std::vector<std::string> paths;
        // The views refer to the paths inside the results, not to the strings in `paths`, which
        // move when that vector grows.
        std::set<std::string_view> asked;
        const auto ask = [&](const Entry& entry)
        {
            // insert reports false for a path already in the set. A case that failed and is also
            // among the slowest, or that ran in several runs, is thus asked for once.
            if (asked.insert(entry.result->path).second)
            {
                paths.push_back(entry.result->path);
            }
        };
        for (const Entry& entry : entries)
        {
            // The same cases get an article below, so a condition changed here must be changed
            // there too, or an article would lose its trend.
            if (IsFailure(entry.result->outcome) || entry.result->Flaky())
            {
                ask(entry);
            }
        }
        for (const Entry& entry : slowest)
        {
            ask(entry);
        }
        // When no strip will be drawn, the trend function is not called.
        if (!paths.empty())
        {
            trends = mTrends(paths);
        }
    }
    const Trends* const drawn = trends ? &*trends : nullptr;
    std::string out;
    AppendSummary(out, Metadata(), runs.size(), totals, milliseconds);
    // Failures first, then the cases that needed more than one attempt.
    out += "<section id=\"failures\">\n<h2>Failures (" + std::to_string(totals.failed) + ")</h2>\n";
    // Shared by the failures and the flaky cases, so that ids stay unique over both sections:
    // after 3 failures the first flaky case becomes "failure-4".
    std::size_t index = 0;
    for (const Entry& entry : entries)
    {
        if (IsFailure(entry.result->outcome))
        {
            AppendCaseArticle(out, entry, drawn, ++index);
        }
    }
    // The section stays on the page even when nothing failed, with this line in place of the
    // articles; the flaky section below is left out when it would be empty.
    if (totals.failed == 0)
    {
        out += "<p>None.</p>\n";
    }
    out += "</section>\n";
    if (totals.flaky != 0)
    {
        out += "<section id=\"flaky\">\n<h2>Passed on a later attempt (" +
               std::to_string(totals.flaky) + ")</h2>\n";
        for (const Entry& entry : entries)
        {
            if (entry.result->Flaky())
            {
                AppendCaseArticle(out, entry, drawn, ++index);
            }
        }
        out += "</section>\n";
    }
    AppendSlowest(out, slowest, drawn);
    AppendSuites(out, entries);
    AppendTable(out, entries);
    out += "</body>\n</html>\n";
    return out;
}

} // namespace TeluvConsole
