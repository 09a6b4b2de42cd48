// The JUnit report fed with case results as workers deliver them: every field of the
// model reaches the file, and the file on disk is a whole report after every case.
#include "ReportSummary.h"
#include "cli/Console.h"
#include "report/JUnitReport.h"

#include <kestova/oUTF16StringStream.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>

namespace
{

using TeluvConsole::CaseResult;
using TeluvReportsTesting::Outline;
using Outcome = CaseResult::Outcome;

// `log` must outlive the result's reporting, as the reports take it. Its message is what
// follows its first line, the elapsed time, as the runner reports it.
CaseResult Result(std::u16string name, Outcome outcome, std::u16string_view log)
{
    // The result stores views into `log` and does not copy it, so a string literal is the simplest
    // argument and a temporary string must last until the report has taken the case.
    CaseResult result;
    result.qualifiedName = std::move(name);
    result.outcome = outcome;
    result.log = log;
    // An empty log stands for a case that ended without a runner's log, such as a crash. Its
    // message stays empty, and the report has to build its text from the other fields.
    if (!log.empty())
    {
        // With "Elapsed Time: 1 clock ticks.\nno\n" the search stops at the first line feed and
        // the message starts at "no\n". A log without any line feed is taken whole, because npos +
        // 1 wraps to 0.
        result.message = log.substr(log.find(u'\n') + 1);
        // Drops the final line feed, so "no\n" becomes "no". A log of the elapsed line alone
        // leaves nothing here, and removing a unit from an empty view is undefined, hence the 0.
        result.message.remove_suffix(result.message.empty() ? 0 : 1);
    }
    return result;
}

// Gives each test its own directory for the report and its own pair of console streams, so that no
// test sees another's file.
class ReportModel : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp replaces the X's in place, so the pattern has to be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/teluv-model-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        mDirectory = pattern;
        // tmpfile has no name to clean up: the stream's file disappears when TearDown closes it.
        mErrors = std::tmpfile();
        ASSERT_NE(mErrors, nullptr);
    }
    void TearDown() override
    {
        std::fclose(mErrors);
        std::filesystem::remove_all(mDirectory);
    }

    std::string File() const { return mDirectory + "/report.xml"; }

    // The raw bytes of the report, for what the outline leaves out, such as a testcase's time
    // attribute. A file that cannot be opened reads as an empty string.
    std::string Text() const
    {
        std::ifstream in(File(), std::ios::binary);
        std::ostringstream all;
        all << in.rdbuf();
        return all.str();
    }

    std::string mDirectory;
    std::FILE* mErrors = nullptr;
    // Takes the console's standard output in memory, so nothing a test prints mixes with the test
    // runner's own output.
    kestova::oUTF16StringStream mOutput;
};

TEST_F(ReportModel, EveryFieldOfACaseResultIsInTheReport)
{
    TeluvConsole::Console console(mOutput, mErrors);
    TeluvConsole::JUnitReport report(File(), console);
    ASSERT_TRUE(report.Open());
    report.RunStarted(u"Workers");

    CaseResult printed = Result(u"root.W.Printed", Outcome::Passed, u"Elapsed Time: 1 clock ticks.\n");
    // The angle brackets would break the document if they were written unescaped. The outline
    // shows them as they were, which proves both the escaping and the reading back.
    printed.out.Assign("out <1>\n", 8);
    printed.err.Assign("err \xC3\xBC \xFF!", 8); // an ill-formed byte becomes U+FFFD
    // 1500 ms is expected as time="1.500", in seconds with three decimals.
    printed.elapsed = std::chrono::milliseconds(1500);
    report.CaseFinished(printed);

    // A case that passed in the end but has earlier attempts: each of those becomes a flakyFailure
    // with its own type, and the case adds nothing to the suite's failures.
    CaseResult flaky = Result(u"root.W.Flaky", Outcome::Passed, u"Elapsed Time: 2 clock ticks.\n");
    flaky.attempt = 3;
    flaky.attemptsAllowed = 3;
    flaky.earlierAttempts = {{Outcome::Failed, u"x == 1; file: F; line: 1; function: G"},
                             {Outcome::TimedOut, u"Timed out after 2 s"}};
    report.CaseFinished(flaky);

    // No log and a final crash, so the failure's text comes from the signal number. As the case
    // did not pass in the end, its earlier attempt becomes a rerunFailure where the flaky case has
    // a flakyFailure.
    CaseResult broken = Result(u"root.W.Broken", Outcome::Crashed, u"");
    broken.signal = 11;
    broken.earlierAttempts = {{Outcome::Exited, u"Exited with status 3"}};
    report.CaseFinished(broken);

    report.CaseFinished(Result(u"root.W.Halt", Outcome::Error,
                               u"Elapsed Time: 7 clock ticks.\nclass TestError!\n"));
    // Four cases were run and two did not pass, Broken and Halt. The last argument says that the
    // sequence was terminated, which gives end=terminated and the note naming the last case
    // reported.
    report.RunFinished(4, 2, true);
    ASSERT_TRUE(report.Finish());

    // Of the four cases Broken is the one failure and Halt the one error. The parser's text is
    // compared whole, so an extra child, a lost one or a changed order fails the test too.
    EXPECT_EQ(Outline(File()),
              "testsuites tests=4 failures=1 errors=1\n"
              "  testsuite Workers end=terminated tests=4 failures=1 errors=1\n"
              "    root.W.Printed | system-out: out <1>\\n | system-err: err \xC3\xBC \xEF\xBF\xBD!\n"
              "    root.W.Flaky | flakyFailure TestFailure: x == 1; file: F; line: 1; function: G"
              " | flakyFailure Timeout: Timed out after 2 s\n"
              "    root.W.Broken | failure Crash: Crashed: signal 11 (Segmentation fault)"
              " | rerunFailure Exit: Exited with status 3\n"
              "    root.W.Halt | error TestError: class TestError!\n"
              "    note: Test sequence terminated after root.W.Halt; the cases after it were not "
              "run.\n");
    // The outline does not print times, so this attribute is looked up in the raw file.
    EXPECT_NE(Text().find("name=\"Printed\" time=\"1.500\""), std::string::npos);
    // Failed cases are not the report's own trouble: writing them leaves the console's status at
    // success.
    EXPECT_EQ(console.Status(), TeluvConsole::kSuccess);
}

TEST_F(ReportModel, TheFileIsAWholeReportAfterEveryCase)
{
    TeluvConsole::Console console(mOutput, mErrors);
    TeluvConsole::JUnitReport report(File(), console);
    ASSERT_TRUE(report.Open());
    // Opening alone already puts a well-formed report with zero counts on disk, before any run has
    // started.
    EXPECT_EQ(Outline(File()), "testsuites tests=0 failures=0 errors=0\n");

    // An empty path names no suite, and the report calls it "all".
    report.RunStarted(u"");
    // This note ends each outline taken while a run is open. It is a std::string so that + can
    // join it to the literals below.
    const std::string running = "    note: The run was still going when this report was "
                                "written; the cases that had finished are here.\n";
    EXPECT_EQ(Outline(File()), "testsuites tests=0 failures=0 errors=0\n"
                               "  testsuite all end=running tests=0 failures=0 errors=0\n" +
                                   running);
    report.CaseFinished(Result(u"root.A", Outcome::Passed, u"Elapsed Time: 1 clock ticks.\n"));
    report.CaseFinished(Result(u"root.B", Outcome::Failed, u"Elapsed Time: 1 clock ticks.\nno\n"));
    EXPECT_EQ(Outline(File()), "testsuites tests=2 failures=1 errors=0\n"
                               "  testsuite all end=running tests=2 failures=1 errors=0\n"
                               "    root.A\n    root.B | failure TestFailure: no\n" +
                                   running);
    // Closes the first suite: its end changes from running to finished and its note goes away, as
    // the next outline shows.
    report.RunFinished(2, 1, false);
    // A second run starts after the first, which is closed now.
    report.RunStarted(u"Next");
    report.CaseFinished(Result(u"root.Next", Outcome::Passed, u"Elapsed Time: 1 clock ticks.\n"));
    // The root's counts are the sums over both suites, 2 + 1 tests and 1 + 0 failures. Only the
    // open suite carries the note.
    EXPECT_EQ(Outline(File()), "testsuites tests=3 failures=1 errors=0\n"
                               "  testsuite all end=finished tests=2 failures=1 errors=0\n"
                               "    root.A\n    root.B | failure TestFailure: no\n"
                               "  testsuite Next end=running tests=1 failures=0 errors=0\n"
                               "    root.Next\n" +
                                   running);
    // There was no RunFinished for the second run, so Finish closes it as ended by an exception.
    // The note names root.Next, the last case that had finished.
    ASSERT_TRUE(report.Finish());
    EXPECT_EQ(Outline(File()),
              "testsuites tests=3 failures=1 errors=0\n"
              "  testsuite all end=finished tests=2 failures=1 errors=0\n"
              "    root.A\n    root.B | failure TestFailure: no\n"
              "  testsuite Next end=exception tests=1 failures=0 errors=0\n"
              "    root.Next\n"
              "    note: The run ended with an exception after root.Next; the cases after it were "
              "not run.\n");
}

// The element and its type come from the outcome alone: a failed check whose text looks
// like the console's own line is still a failed check.
struct OutcomeRow
{
    // Becomes the last part of the test's name, so it has to be unique in the table and made of
    // letters, digits and underscores, as GoogleTest demands.
    const char* name;
    // Holds views into the literals of the table, which live as long as the program.
    CaseResult result;
    std::string outline; // the testcase's line
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name in messages.
// Without it the parameter would be shown as a dump of its bytes.
void PrintTo(const OutcomeRow& row, std::ostream* out)
{
    *out << row.name;
}

// Puts `detail` into all three numeric fields at once, so a report that read the wrong field for
// an outcome would still show the number; what the rows check is the wording chosen. Crashed with
// 6 must give "signal 6 (Aborted)", not an exit status or a time limit.
CaseResult Detailed(Outcome outcome, std::u16string_view log, int detail = 0)
{
    CaseResult result = Result(u"root.T.Case", outcome, log);
    result.signal = detail;
    result.exitStatus = detail;
    result.timeoutSeconds = detail;
    return result;
}

CaseResult Reasoned(CaseResult skipped)
{
    // Cuts the nine units of "Skipped: ", so "Skipped: Crashed: no" leaves the reason "Crashed:
    // no". The message has to be at least that long, or substr throws.
    skipped.reason = skipped.message.substr(std::u16string_view(u"Skipped: ").size());
    return skipped;
}

// The FailedLike rows pair the outcome Failed with text that reads like a crash or a timeout, and
// must keep the type TestFailure. TimedOutAfterItsLog has both a log and a time limit, so its
// message is the log's text followed by the console's line.
const OutcomeRow kOutcomeRows[] = {
    {"Passed", Detailed(Outcome::Passed, u"Elapsed Time: 1 clock ticks.\n"), "root.T.Case"},
    {"FailedLikeACrash",
     Detailed(Outcome::Failed,
              u"Elapsed Time: 1 clock ticks.\nCrashed: signal 11 (Segmentation fault)\n"),
     "root.T.Case | failure TestFailure: Crashed: signal 11 (Segmentation fault)"},
    {"FailedLikeATimeout",
     Detailed(Outcome::Failed, u"Elapsed Time: 1 clock ticks.\nTimed out after 1 s\n"),
     "root.T.Case | failure TestFailure: Timed out after 1 s"},
    {"Crashed", Detailed(Outcome::Crashed, u"", 6),
     "root.T.Case | failure Crash: Crashed: signal 6 (Aborted)"},
    {"Exited", Detailed(Outcome::Exited, u"", 4),
     "root.T.Case | failure Exit: Exited with status 4"},
    {"TimedOutAfterItsLog",
     Detailed(Outcome::TimedOut, u"Elapsed Time: 1 clock ticks.\nlast words\n", 3),
     "root.T.Case | failure Timeout: last words\nTimed out after 3 s"},
    {"Interrupted", Detailed(Outcome::Interrupted, u"", 2),
     "root.T.Case | failure Interrupted: Interrupted by signal 2 (Interrupt)"},
    {"Skipped",
     Reasoned(Detailed(Outcome::Skipped, u"Elapsed Time: 1 clock ticks.\nSkipped: Crashed: no\n")),
     "root.T.Case | skipped (text differs from message): Crashed: no"},
    {"Error", Detailed(Outcome::Error, u"Elapsed Time: 1 clock ticks.\nExited with status 1\n"),
     "root.T.Case | error TestError: Exited with status 1"},
    {"Exception", Detailed(Outcome::Exception, u"Elapsed Time: 1 clock ticks.\nclass X!\n"),
     "root.T.Case | error Exception: class X!"},
    {"Unknown", Detailed(Outcome::Unknown, u"Elapsed Time: 1 clock ticks.\nUnknown Error!\n"),
     "root.T.Case | error Unknown: Unknown Error!"},
};

// ReportModel already derives from ::testing::Test, so only the parameter interface is added.
// TestWithParam would bring in a second Test base.
class ReportOutcome : public ReportModel, public ::testing::WithParamInterface<OutcomeRow>
{
};

TEST_P(ReportOutcome, IsReportedFromItsFields)
{
    TeluvConsole::Console console(mOutput, mErrors);
    TeluvConsole::JUnitReport report(File(), console);
    ASSERT_TRUE(report.Open());
    report.RunStarted(u"T");
    report.CaseFinished(GetParam().result);
    // The counts are the same for every row, since only the testcase's line is compared. The false
    // matters: a terminated run would add a note after that line.
    report.RunFinished(1, 0, false);
    ASSERT_TRUE(report.Finish());
    const std::string outline = Outline(File());
    // The four spaces are the outline's indent for a testcase. They are skipped again by line + 4
    // before the comparison.
    const std::size_t line = outline.find("    root.T.Case");
    ASSERT_NE(line, std::string::npos) << outline;
    // The case is the outline's last line, and a message may span lines.
    EXPECT_EQ(outline.substr(line + 4), GetParam().outline + "\n");
}

INSTANTIATE_TEST_SUITE_P(Table, ReportOutcome, ::testing::ValuesIn(kOutcomeRows),
                         [](const ::testing::TestParamInfo<OutcomeRow>& info)
                         { return info.param.name; });

// Long enough to cross the writer's buffer many times, with every kind of character at
// every offset of it.
TEST_F(ReportModel, ALongMessageComesBackExactly)
{
    // One piece holds markup characters, white space that a parser would normalize if it were
    // written raw, a control character, characters of two, three and four UTF-8 bytes, a lone
    // surrogate and U+FFFF.
    const std::u16string piece = u"a<b&c\"d'e\tf\ng\rh\x01 \u00E9\u20AC\U0001F600\xD800\xFFFF.";
    const std::string expected = "a<b&c\"d'e\tf\ng\rh\\x01 \xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"
                                 "\xEF\xBF\xBD\\u{FFFF}.";
    // Fillers of 0 to 16 plain units shift each piece across the offsets of a block of 16.
    std::u16string message;
    std::string want;
    // A piece is 24 code units and the fillers average about 8, so the message grows to about 1.28
    // million units.
    for (std::size_t count = 0; count < 40000; ++count)
    {
        message += std::u16string(count % 17, u'x') + piece;
        want += std::string(count % 17, 'x') + expected;
    }
    TeluvConsole::Console console(mOutput, mErrors);
    TeluvConsole::JUnitReport report(File(), console);
    ASSERT_TRUE(report.Open());
    report.RunStarted(u"Long");
    // The joined log is a temporary that lives until the end of this statement, which is long
    // enough for CaseFinished to read it through the result's views.
    report.CaseFinished(
        Result(u"root.Long", Outcome::Failed, u"Elapsed Time: 1 clock ticks.\n" + message + u"\n"));
    report.RunFinished(1, 1, false);
    ASSERT_TRUE(report.Finish());

    // The text holds the whole message; the attribute its first 4,096 code units (more once
    // escaped) and "...".
    const char* const script = R"(
import sys, xml.etree.ElementTree as ET
failure = ET.parse(sys.argv[1]).getroot().find('testsuite/testcase/failure')
shown = failure.get('message')
assert shown.endswith('...') and failure.text.startswith(shown[:-3]), shown[-40:]
assert 4096 <= len(shown[:-3].encode('utf-16-le')) // 2 < 8192, len(shown)
sys.stdout.buffer.write(failure.text.encode('utf-8'))
)";
    // A failed assertion in the script gives a non-zero exit status and its text on standard
    // error. The element's text is written as raw bytes, so neither the locale nor newline
    // translation can change it.
    const TeluvTesting::ProcessResult parsed =
        TeluvTesting::RunProcess("/usr/bin/env", {"python3", "-c", script, File()});
    ASSERT_EQ(parsed.exitStatus, 0) << parsed.err;
    EXPECT_EQ(parsed.out.size(), want.size());
    // Compared inside EXPECT_TRUE because EXPECT_EQ would print both strings, each over a million
    // bytes, on a mismatch.
    EXPECT_TRUE(parsed.out == want);
}

} // namespace
