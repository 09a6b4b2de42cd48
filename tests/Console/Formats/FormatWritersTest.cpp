// The --report writers over results given directly: request parsing, the escapes of each
// format, where documents and lines go, and the HTML report's trend hook.
#include "Support/TemporaryDirectory.h"
#include "cli/Console.h"
#include "report/GitHubReport.h"
#include "report/HtmlReport.h"
#include "report/JsonReport.h"
#include "report/ReportCase.h"
#include "report/ReportOutput.h"
#include "report/ReportRequest.h"
#include "report/TapReport.h"
#include "report/TeamCityReport.h"

#include <kestova/DescriptorOutputStream.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <unistd.h>

namespace
{

using namespace TeluvConsole;

// One row gives the request text and what parsing should yield. When format is empty, path is
// never compared, so the refused rows just carry an empty string there.
struct RequestCase
{
    const char* text;
    std::optional<ReportFormat> format; // nothing: refused
    const char* path;
};

// GoogleTest would otherwise print the row byte by byte, padding included.
void PrintTo(const RequestCase& row, std::ostream* out)
{
    *out << '\'' << row.text << '\'';
}

class ReportRequestTest : public testing::TestWithParam<RequestCase>
{
};

TEST_P(ReportRequestTest, ParsesFormatAndFile)
{
    const RequestCase& given = GetParam();
    const std::optional<ReportRequest> request = ParseReportRequest(given.text);
    // This has to be an ASSERT: it leaves the test on a mismatch, so the dereference of
    // given.format below only happens when both sides hold a value. A refused row ends here with
    // both sides empty.
    ASSERT_EQ(request.has_value(), given.format.has_value()) << given.text;
    if (request)
    {
        EXPECT_EQ(request->format, *given.format);
        EXPECT_EQ(request->path, given.path);
    }
}

// Only the first colon separates format from file, so "html:a:b.html" yields the path "a:b.html".
// A bare format and a "-" both come out as an empty path, while a colon with nothing after it is
// refused. Format names are matched case-sensitively, hence the "JSON" row. Test names come from
// the row index, so inserting a row renumbers the ones after it.
INSTANTIATE_TEST_SUITE_P(
    Requests, ReportRequestTest,
    testing::Values(RequestCase{"json", ReportFormat::Json, ""},
                    RequestCase{"json:-", ReportFormat::Json, ""},
                    RequestCase{"tap:out/r.tap", ReportFormat::Tap, "out/r.tap"},
                    RequestCase{"html:a:b.html", ReportFormat::Html, "a:b.html"},
                    RequestCase{"sonarqube:s.xml", ReportFormat::SonarQube, "s.xml"},
                    RequestCase{"teamcity", ReportFormat::TeamCity, ""},
                    RequestCase{"github:-", ReportFormat::GitHub, ""},
                    RequestCase{"json:", std::nullopt, ""},
                    RequestCase{"junit:x.xml", std::nullopt, ""},
                    RequestCase{"JSON", std::nullopt, ""}, RequestCase{"", std::nullopt, ""}),
    [](const testing::TestParamInfo<RequestCase>& info)
    { return "Request" + std::to_string(info.index); });

struct EscapeCase
{
    // Becomes the suffix of the generated test name, so it must be unique among the rows and use
    // only characters GoogleTest accepts there.
    const char* name;
    std::string text;
    std::string teamCity;
};

// Prints the name alone, which keeps the raw control bytes and ill-formed UTF-8 of some rows out
// of the test output.
void PrintTo(const EscapeCase& row, std::ostream* out)
{
    *out << row.name;
}

class TeamCityEscapeTest : public testing::TestWithParam<EscapeCase>
{
};

// TeamCity's own escapes for what would end or break a message, |0xNNNN for controls.
TEST_P(TeamCityEscapeTest, EscapesEveryCharacterThatWouldBreakAMessage)
{
    EXPECT_EQ(TeamCityValue(GetParam().text), GetParam().teamCity);
}

// U+0085 has a short escape of its own, but U+0090 from the same control range falls back to the
// hexadecimal form. The ill-formed literal is split in two because "\xFFb" would be read as one
// longer hex escape; its stray byte is expected as U+FFFD. Well-formed text beyond ASCII passes
// through unchanged.
INSTANTIATE_TEST_SUITE_P(
    Escapes, TeamCityEscapeTest,
    testing::Values(EscapeCase{"Plain", "root.Math.Add", "root.Math.Add"},
                    EscapeCase{"Markup", "it's [a|b]", "it|'s |[a||b|]"},
                    EscapeCase{"LineEnds", "a\nb\rc", "a|nb|rc"},
                    EscapeCase{"Separators", "\u0085 \u2028 \u2029", "|x |l |p"},
                    EscapeCase{"Controls", "\x1B\x7F\u0090", "|0x001B|0x007F|0x0090"},
                    EscapeCase{"IllFormedUTF8",
                               "a\xFF"
                               "b",
                               "a\uFFFDb"},
                    EscapeCase{"Unicode", "Gr\u00FC\u00DFe \U0001F600",
                               "Gr\u00FC\u00DFe \U0001F600"}),
    [](const testing::TestParamInfo<EscapeCase>& info) { return info.param.name; });

// Builds a failed case with only path, outcome and message set. The other fields keep their
// defaults, so tests that need a file or line add them afterwards. An empty message is allowed.
ReportCase Failed(std::string path, std::vector<std::string> message)
{
    ReportCase result;
    result.path = std::move(path);
    result.outcome = CaseOutcome::Failed;
    result.message = std::move(message);
    return result;
}

TEST(GitHubAnnotation, EscapesPropertiesAndMessage)
{
    // Comma and colon delimit the properties of the command, so in the file name they become %2C
    // and %3A. The message entries are joined with an encoded newline, %0A, and the carriage
    // return inside the second entry becomes %0D.
    ReportCase result = Failed("root.A.B", {"100% wrong", "second\rline"});
    result.file = "src/a,b:c.cpp";
    result.line = 7;
    EXPECT_EQ(GitHubReport::Annotation(result),
              "::error file=src/a%2Cb%3Ac.cpp,line=7,title=root.A.B failed::100%25 wrong%0Asecond"
              "%0Dline\n");
    // File, line and message stay set, so the outcome alone decides that nothing is written.
    result.outcome = CaseOutcome::Passed;
    EXPECT_EQ(GitHubReport::Annotation(result), "") << "a passing case is not annotated";
    result.outcome = CaseOutcome::Skipped;
    EXPECT_EQ(GitHubReport::Annotation(result), "");
}

// '#' would start a directive in a TAP description, '\' escapes it.
TEST(TapTestPoint, EscapesTheDescription)
{
    // A default ReportCase is written as "ok" with no directive, which is why no outcome is set
    // here.
    ReportCase result;
    result.path = "root.Parse.#1 \\ more";
    EXPECT_EQ(TapReport::TestPoint(result, 3), "ok 3 - root.Parse.\\#1 \\\\ more\n");
    result.outcome = CaseOutcome::Skipped;
    // The "Skipped: " prefix is dropped because the SKIP directive already says it. The '#' inside
    // the reason is escaped, while the one that opens the directive must stay bare.
    result.message = {"Skipped: needs #2"};
    EXPECT_EQ(TapReport::TestPoint(result, 4),
              "ok 4 - root.Parse.\\#1 \\\\ more # SKIP needs \\#2\n");
}

// A one-line summary of a huge message is cut, never inside a character.
TEST(Shortened, CutsAfterTheLimitAtACharacter)
{
    // The limit counts bytes of content: exactly 4096 pass unchanged, and one more is replaced by
    // the ellipsis, which comes on top of the limit.
    const std::string limit(4096, 'a');
    EXPECT_EQ(Shortened(limit), limit);
    EXPECT_EQ(Shortened(limit + "b"), limit + "...");
    // U+00FC takes bytes 4096 and 4097: it goes whole.
    EXPECT_EQ(Shortened(std::string(4095, 'a') + "\u00FC" + "tail"),
              std::string(4095, 'a') + "...");
    // The second argument stands in only when there is no message; otherwise the first entry alone
    // is the summary.
    EXPECT_EQ(Summary({}, "crashed"), "crashed");
    EXPECT_EQ(Summary({"first", "second"}, "crashed"), "first");
}

TEST(ThreeDecimals, RoundsAndRefusesWhatIsNoDuration)
{
    // The two values near 1.2345 lie on either side of the rounding boundary rather than on it,
    // where the binary representation would decide. Negative, NaN and infinite input all give
    // "0.000", so a report never holds text that is not a number.
    const std::pair<double, const char*> cases[] = {
        {0, "0.000"},
        {1.2344, "1.234"},
        {1.2346, "1.235"},
        {1500.5, "1500.500"},
        {-3, "0.000"},
        {std::nan(""), "0.000"},
        {std::numeric_limits<double>::infinity(), "0.000"}};
    for (const auto& [value, text] : cases)
    {
        EXPECT_EQ(ThreeDecimals(value), text) << value;
    }
}

// The failing check's file and line come from the library's failure text.
TEST(ReportCaseOf, ReadsTheFailureLocationAndAttempts)
{
    // The path contains a space, so the location can't be found by splitting at blanks.
    const std::u16string message = u"x != y; file: src/Math Test.cpp; line: 12; function: Add";
    CaseResult result;
    result.qualifiedName = u"root.Math.Add";
    result.outcome = CaseOutcome::Passed;
    result.attempt = 2;
    result.attemptsAllowed = 3;
    result.earlierAttempts.push_back({CaseOutcome::Failed, message});
    // Only four bytes are given against a count of 100, and the case read back is marked
    // truncated. The lone lead byte 0xC3 becomes U+FFFD, and the '(' after it survives.
    result.out.Assign("a\xC3(b", 100);
    ReportCase read = ReportCaseOf(result);
    EXPECT_TRUE(read.Flaky());
    EXPECT_EQ(read.attempts, 2u);
    // The earlier failed attempt does carry a location, but only the final outcome counts for file
    // and line.
    EXPECT_EQ(read.file, "") << "a pass has no failing check";
    EXPECT_EQ(read.out, "a\uFFFD(b");
    EXPECT_TRUE(read.outTruncated);
    ASSERT_EQ(read.earlier.size(), 1u);
    EXPECT_EQ(read.earlier[0].message,
              std::vector<std::string>{"x != y; file: src/Math Test.cpp; line: 12; function: Add"});

    result.outcome = CaseOutcome::Failed;
    result.earlierAttempts.clear();
    result.attempt = 1;
    result.message = message;
    read = ReportCaseOf(result);
    EXPECT_EQ(read.file, "src/Math Test.cpp");
    EXPECT_EQ(read.line, 12u);
    // The qualified name splits at its last dot.
    EXPECT_EQ(read.Suite(), "root.Math");
    EXPECT_EQ(read.Name(), "Add");

    result.message = u"no place; file: f.cpp; line: twelve; function: g";
    read = ReportCaseOf(result);
    EXPECT_EQ(read.file, "");
    EXPECT_EQ(read.line, 0u);
}

TEST(RunCollector, TellsHowEachRunEnded)
{
    // Add puts a case into the run started last, so RunStarted has to come first. The flag given
    // to RunFinished tells whether the run was terminated, and the third run is deliberately left
    // without that call.
    RunCollector collector;
    collector.RunStarted(u"Math");
    collector.Add(Failed("root.Math.A", {}));
    collector.RunFinished(false);
    collector.RunStarted(u"");
    collector.RunFinished(true);
    collector.RunStarted(u"Net");
    collector.Add(Failed("root.Net.B", {}));
    ASSERT_EQ(collector.Runs().size(), 3u);
    EXPECT_EQ(collector.Runs()[0].end, "finished");
    EXPECT_EQ(collector.Runs()[0].path, "Math");
    EXPECT_EQ(collector.Runs()[1].end, "terminated");
    EXPECT_EQ(collector.Runs()[2].end, "unfinished") << "no summary yet";
    EXPECT_EQ(collector.Runs()[2].cases.size(), 1u);
}

// A regular file always holds the latest whole document, also after a shorter one; a
// stream (here a pipe) gets lines at once and the document once, at the end.
TEST(ReportDestination, FileRewrittenWholeStreamWrittenOnce)
{
    TeluvTesting::TemporaryDirectory at("formats");
    kestova::DescriptorOutputStream transcript(STDOUT_FILENO);
    Console console(transcript, stderr);
    const std::string path = at / "report.json";
    {
        ReportDestination file("JSON report", console);
        ASSERT_TRUE(file.OpenFile(path));
        file.Replace("a long first document\n");
        file.Replace("short\n");
        // Read while the destination is still open, so the content must have arrived without a
        // Close. Overwriting without truncation would leave "short" followed by " first document".
        std::ifstream in(path);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "short\n");
    }
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    {
        ReportDestination stream("TAP report", console);
        int flushes = 0;
        stream.UseDescriptor(ends[1], [&flushes] { ++flushes; });
        // Append writes at once, which is the first flush. Both Replace calls write nothing yet,
        // the later document displacing the earlier, and Close then writes "last", which is the
        // second flush.
        stream.Append("line\n");
        stream.Replace("first\n");
        stream.Replace("last\n");
        stream.Close();
        EXPECT_EQ(flushes, 2) << "the transcript is flushed before each write";
    }
    ::close(ends[1]);
    std::string read;
    char buffer[64];
    // Reading ends at end of file, which a pipe reports only after its write end is closed; with
    // ends[1] still open this loop would block. The few bytes written earlier fit in the pipe's
    // buffer, so one thread can write first and read later.
    for (ssize_t got; (got = ::read(ends[0], buffer, sizeof buffer)) > 0;)
    {
        read.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(ends[0]);
    EXPECT_EQ(read, "line\nlast\n");
    EXPECT_EQ(console.Status(), kSuccess);
}

// The history's hook: the failing, flaky and slowest cases ask for their trends, once per
// page, and each known trend is drawn as bars scaled to its longest run.
TEST(HtmlReport, DrawsTrendsFromItsSource)
{
    StringOutput output;
    RunCollector collector;
    HtmlReport report(output, ReportMetadata{"1.0", std::nullopt}, collector);
    std::vector<std::vector<std::string>> asked;
    // The source records its calls in a local captured by reference, so asked is declared before
    // the report uses it. It must be set before Render, which is what calls it.
    report.SetTrendSource(
        [&asked](const std::vector<std::string>& paths)
        {
            asked.push_back(paths);
            // Nothing is known of root.A.Passes.
            return Trends{{"root.A.Fails",
                           {{CaseOutcome::Passed, 2, 10, "2026-01-01T00:00:00Z"},
                            {CaseOutcome::Failed, 1, 40, "2026-01-02T00:00:00Z"}}}};
        });
    collector.RunStarted(u"");
    collector.Add(Failed("root.A.Fails", {"no"}));
    ReportCase passes;
    passes.path = "root.A.Passes";
    collector.Add(passes);
    const std::string page = report.Render(collector.Runs());
    // Both are among the slowest; the failure is asked for once.
    EXPECT_EQ(asked,
              (std::vector<std::vector<std::string>>{{"root.A.Fails", "root.A.Passes"}}));
    std::size_t trends = 0;
    // The attribute's value is the number of runs in the trend, two here.
    for (std::size_t at = page.find("data-trend=\"2\""); at != std::string::npos;
         at = page.find("data-trend=\"2\"", at + 1))
    {
        ++trends;
    }
    // Beside the failure's message and in its row of the slowest; none for the pass.
    EXPECT_EQ(trends, 2u);
    EXPECT_EQ(page.find("data-trend=", page.find("data-path=\"root.A.Passes\"")),
              std::string::npos);
    // The longest run, 40 ms, gets the full height of 16, so 10 ms gets 10 / 40 * 16 = 4. Bars
    // stand on a baseline at 17, giving y = 17 - 4 = 13 here and 17 - 16 = 1 for the next, which
    // starts 8 further right. A pass that took two attempts is drawn as flaky.
    EXPECT_NE(page.find("<rect class=\"flaky\" data-outcome=\"flaky\" x=\"1\" y=\"13\" "
                        "width=\"6\" height=\"4\"><title>2026-01-01T00:00:00Z: passed on "
                        "attempt 2, 10.000 ms</title></rect>"),
              std::string::npos)
        << page;
    EXPECT_NE(page.find("<rect class=\"failed\" data-outcome=\"failed\" x=\"9\" y=\"1\" "
                        "width=\"6\" height=\"16\">"),
              std::string::npos)
        << page;

    // The same runs without a trend source: the page must then carry no trend markup at all.
    HtmlReport plain(output, ReportMetadata{"1.0", std::nullopt}, collector);
    EXPECT_EQ(plain.Render(collector.Runs()).find("data-trend"), std::string::npos);
}

} // namespace
