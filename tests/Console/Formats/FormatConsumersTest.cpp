// Every --report format of one supervised run over a case of each outcome, read back by
// the consumer that format is written for: Perl's TAP::Parser, a JSON schema check,
// Python's XML parser, TeamCity's and GitHub's documented grammars, and the page as
// headless Chromium renders it. The consumers print what they read; the test compares
// that with a table of the outcomes.
#include "Console/Supervised/Launch.h"
#include "Support/Process.h"
#include "Support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{

using TeluvTesting::ProcessResult;
using TeluvTesting::RunProcess;
using TeluvTesting::RunProcessWithEnvironment;
using TeluvTesting::TemporaryDirectory;

const std::string kConsole = TELUV_CONSOLE;
const std::string kModule = TELUV_OUTCOMES_MODULE;
// One script reads every format but TAP; its first argument names the format.
const std::string kReader = std::string(TELUV_FORMATS_CONSUMERS) + "/read_report.py";
const std::string kTapReader = std::string(TELUV_FORMATS_CONSUMERS) + "/read_tap.pl";

// How each consumer sees each case, as its reader prints it; nullptr: the format says
// nothing about the case.
struct Expected
{
    // Also the key by which a reader's line is matched: "case root.Outcomes." + path + " " + the
    // column's text.
    const char* path; // below root.Outcomes
    // A case that passed after a failed attempt reads "passed 2 flaky".
    const char* json; // outcome, attempts, "flaky"
    // TAP has no word for a crash or a timeout: both are not-ok here, and the outcome is checked
    // by a line of its own.
    const char* tap;
    // A failed check is a failure; a crash, a timeout and an error are each an error.
    const char* sonarqube;
    // Joined with commas in the order of the attempts: "failed,passed" for the case that recovers.
    const char* teamcity; // one word per attempt
    // The annotation's level, with "@file:line" where a failed check gave a place. Cases that
    // passed at once or were skipped have none.
    const char* github;
    const char* html; // the failures, then the flaky cases
};

// Rows stand in the order the reports list the cases. With --retries 1 a failing case has two
// attempts, except Zz.Errors: its error ends the sequence, so it has one. It stands last, which
// lets the other eight finish first.
const Expected kOutcomes[] = {
    {"Math.Passes", "passed 1", "ok", "passed", "passed", nullptr, nullptr},
    {"Math.Fails", "failed 2", "not-ok", "failure", "failed,failed", "error@math/AddTest.cpp:42",
     "failed"},
    {"Math.AlsoPasses", "passed 1", "ok", "passed", "passed", nullptr, nullptr},
    {"Net.Skips", "skipped 1", "skip", "skipped", "ignored", nullptr, nullptr},
    {"Faults.Crashes", "crashed 2", "not-ok", "error", "failed,failed", "error", "crashed"},
    {"Slow.Hangs", "timedOut 2", "not-ok", "error", "failed,failed", "error", "timedOut"},
    {"Retry.Flaky", "passed 2 flaky", "ok", "passed", "failed,passed", "warning", "flaky"},
    {"Ui.Noisy", "failed 2", "not-ok", "failure", "failed,failed", "error@ui/Page.cpp:9", "failed"},
    {"Zz.Errors", "error 1", "not-ok", "error", "failed", "error", "error"},
};

// The noisy case's message and output as a reader gets them back, quoted as JSON: exact
// where the format carries control bytes, in the visible escapes where it cannot.
const std::string kNoisy = "root.Outcomes.Ui.Noisy";
const std::string kNoisyMessage =
    R"("<script>alert('x')</script> \u001b[1mbold\u0007 & \"q\" #1 \\; file: ui/Page.cpp; line: 9; function: Noisy")";
// Here \\x1B is JSON for the four visible characters \x1B, with no control byte left. SonarQube,
// GitHub and the page are compared with this form.
const std::string kNoisyMessageShown =
    R"("<script>alert('x')</script> \\x1B[1mbold\\x07 & \"q\" #1 \\; file: ui/Page.cpp; line: 9; function: Noisy")";
// The case's standard output with its control bytes kept, as JSON, TAP and TeamCity give it back.
const std::string kNoisyOut =
    R"("out \u001b[31mred\u001b[0m <script>alert(1)</script> & \u0001 end\n")";
// The same output as the page shows it.
const std::string kNoisyOutShown =
    R"("out \\x1B[31mred\\x1B[0m <script>alert(1)</script> & \\x01 end\n")";
// Without control bytes one form serves every reader. The pipes and brackets are characters that
// TeamCity's format has to escape, so they test the way there and back.
const std::string kNoisyErr = R"("err \"quoted\" |pipe| [bracket] 100%\n")";

using Column = const char* Expected::*;

// `column` is a pointer to a member of Expected, so one function serves all formats. With
// `flakyLast` the table is walked twice, first for the other cases, then for the flaky one, which
// is the order of the page.
std::vector<std::string> ExpectedCases(Column column, bool flakyLast = false)
{
    std::vector<std::string> lines;
    for (int pass = 0; pass < (flakyLast ? 2 : 1); ++pass)
    {
        for (const Expected& expected : kOutcomes)
        {
            const char* value = expected.*column;
            // The flaky case is known by its path: renaming it in the module means changing it
            // here as well as in the table.
            const bool flaky = std::string(expected.path) == "Retry.Flaky";
            // A null cell gives no line. For the page, pass 0 takes Math.Fails, Faults.Crashes,
            // Slow.Hangs, Ui.Noisy and Zz.Errors, and pass 1 takes Retry.Flaky, although the table
            // has it before Ui.Noisy.
            if (value != nullptr && (!flakyLast || flaky == (pass == 1)))
            {
                lines.push_back(std::string("case root.Outcomes.") + expected.path + " " + value);
            }
        }
    }
    return lines;
}

// The lines of `text` that start with `word` and a space.
std::vector<std::string> Facts(const std::string& text, const std::string& word)
{
    std::vector<std::string> found;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line))
    {
        // The space is compared too, so "case" does not match a longer word that starts with it. A
        // line shorter than the word compares unequal, so an empty one needs no check. `word` may
        // hold spaces, as "trend root.Outcomes.Math.Fails" does.
        if (line.compare(0, word.size() + 1, word + " ") == 0)
        {
            found.push_back(line);
        }
    }
    return found;
}

// Finds a whole line, not a part of one: "attempts X 2" is not found in "attempts X 21". The
// newline put in front lets the first line match; a last line without its newline does not count.
bool Holds(const std::string& text, const std::string& line)
{
    return ("\n" + text).find("\n" + line + "\n") != std::string::npos;
}

// A reader's output; the test fails when the reader refused the report.
std::string Consume(const std::string& program, const std::vector<std::string>& arguments)
{
    const ProcessResult read = RunProcess(program, arguments);
    // EXPECT and not ASSERT, which needs a function that returns void. The caller goes on with
    // whatever was printed, and the reader's standard error tells why.
    EXPECT_EQ(read.exitStatus, 0) << program << " failed:\n" << read.err;
    return read.out;
}

std::string ReadReport(const std::string& format, const std::string& path)
{
    std::vector<std::string> arguments{kReader, format, path};
    // Only the JSON reader takes a schema, as a third argument.
    if (format == "json")
    {
        arguments.push_back(TELUV_REPORT_SCHEMA);
    }
    return Consume(TELUV_PYTHON, arguments);
}

// The crash reaches the supervisor as the signal it is, under the sanitizers too: theirs
// would end the worker with a status instead.
std::vector<std::string> CrashEnvironment(const std::string& directory)
{
    // The directory the module works in for this run; the tests that stop a run look for its
    // hang.mark there.
    std::vector<std::string> environment{"TELUV_FORMATS_DIR=" + directory};
    for (const char* name : {"ASAN_OPTIONS", "TSAN_OPTIONS", "UBSAN_OPTIONS"})
    {
        // getenv gives null for a variable that is not set, which must not reach std::string.
        const char* inherited = std::getenv(name);
        // Appended, so that inherited options are kept and this one, coming last, wins:
        // detect_leaks=0 becomes detect_leaks=0:handle_segv=0.
        environment.push_back(std::string(name) + "=" +
                              (inherited != nullptr ? std::string(inherited) + ":" : "") +
                              "handle_segv=0");
    }
    return environment;
}

// One run of the console serves all tests of this suite: it is made before the first of them, and
// they only read its reports. What they add to the directory, such as the browser's profiles, has
// names of its own.
class EveryOutcome : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // Made before the run, since each report's path is built from it.
        sDirectory = std::make_unique<TemporaryDirectory>("formats");
        const TemporaryDirectory& at = *sDirectory;
        // Workers run the cases, so the crash and the hang cost a worker and not the console. The
        // timeout ends Slow.Hangs after half a second, and one retry gives Retry.Flaky the second
        // attempt in which it passes.
        sRun =
            RunProcessWithEnvironment(kConsole, {"--module",  kModule,
                                                 "-c",        "test.run",
                                                 "--jobs",    "2",
                                                 "--timeout", "0.5",
                                                 "--retries", "1",
                                                 "--report",  "json:" + (at / "report.json"),
                                                 "--report",  "tap:" + (at / "report.tap"),
                                                 "--report",  "sonarqube:" + (at / "sonar.xml"),
                                                 "--report",  "teamcity:" + (at / "teamcity.txt"),
                                                 "--report",  "github:" + (at / "github.txt"),
                                                 "--report",  "html:" + (at / "report.html")},
                                      CrashEnvironment(at.Path()));
    }
    // Ends the directory's life with the suite and not at the exit of the program, when other
    // statics are being destroyed.
    static void TearDownTestSuite() { sDirectory.reset(); }

    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test's body from running, so a run that went wrong
        // shows its own output and not a row of unreadable reports. Status 1 means that cases
        // failed; 2 and 3 would be the console's own errors.
        ASSERT_EQ(sRun.exitStatus, 1) << sRun.out << sRun.err;
        // Cases are counted, not attempts: the retries do not raise the 9.
        ASSERT_NE(sRun.out.find("9 test(s) were run."), std::string::npos) << sRun.out;
    }

    static std::string At(const std::string& name) { return *sDirectory / name; }

    static std::unique_ptr<TemporaryDirectory> sDirectory;
    // Filled once in SetUpTestSuite and unchanged from then on, so the order of the tests does not
    // matter.
    static ProcessResult sRun;
};

std::unique_ptr<TemporaryDirectory> EveryOutcome::sDirectory;
ProcessResult EveryOutcome::sRun;

TEST_F(EveryOutcome, JsonMeetsItsSchemaAndKeepsEveryByte)
{
    const std::string read = ReadReport("json", At("report.json"));
    std::vector<std::string> expected;
    for (const std::string& line : ExpectedCases(&Expected::json))
    {
        expected.push_back(line);
    }
    // Compared in order: although two workers share the cases, the report lists them in the order
    // of the table.
    EXPECT_EQ(Facts(read, "case"), expected) << read;
    EXPECT_TRUE(Holds(read, "schema teluv-report 2 seed null")) << read;
    // The flaky case is among the 3 passed, so 3 + 5 + 1 gives the 9, and flaky=1 counts it a
    // second time.
    EXPECT_TRUE(Holds(read, "totals tests=9 passed=3 failed=5 skipped=1 flaky=1")) << read;
    // The error ended the sequence.
    EXPECT_TRUE(Holds(read, R"(run "" terminated 9)")) << read;
    EXPECT_TRUE(Holds(read, "at root.Outcomes.Math.Fails math/AddTest.cpp:42")) << read;
    // The delimiter t is needed: the message ends in a parenthesis followed by a quote, which
    // would close a plain raw string too early.
    EXPECT_TRUE(Holds(
        read,
        R"t(message root.Outcomes.Faults.Crashes "Crashed: signal 11 (Segmentation fault)")t"))
        << read;
    // The 0.5 is the --timeout given to the run.
    EXPECT_TRUE(Holds(read, R"(message root.Outcomes.Slow.Hangs "Timed out after 0.5 s")")) << read;
    EXPECT_TRUE(Holds(read, "message " + kNoisy + " " + kNoisyMessage)) << read;
    EXPECT_TRUE(Holds(read, "stdout " + kNoisy + " " + kNoisyOut)) << read;
    EXPECT_TRUE(Holds(read, "stderr " + kNoisy + " " + kNoisyErr)) << read;
}

TEST_F(EveryOutcome, TapParserReadsOnePointPerCase)
{
    // The Perl reader knows one format only, so it takes no format argument as the Python one
    // does.
    const std::string read = Consume(TELUV_PERL, {kTapReader, At("report.tap")});
    EXPECT_EQ(Facts(read, "case"), ExpectedCases(&Expected::tap)) << read;
    EXPECT_TRUE(Facts(read, "parse-error").empty()) << read;
    EXPECT_TRUE(Holds(read, "version 13")) << read;
    // One point for each case, whatever its attempts: they are given beside the point.
    EXPECT_TRUE(Holds(read, "plan 1..9")) << read;
    // Adds up to 10 for 9 cases, since TAP takes a skipped point for a passed one: 3 passed and 1
    // skipped make the 4.
    EXPECT_TRUE(Holds(read, "passed 4 failed 5 skipped 1")) << read;
    EXPECT_TRUE(Holds(read, R"(reason root.Outcomes.Net.Skips "no network here")")) << read;
    EXPECT_TRUE(Holds(read, "outcome root.Outcomes.Slow.Hangs timedOut")) << read;
    EXPECT_TRUE(Holds(read, "attempts root.Outcomes.Retry.Flaky 2")) << read;
    // The point of the flaky case is ok, yet the message of its failed first attempt is kept.
    EXPECT_TRUE(Holds(
        read,
        R"(earlier root.Outcomes.Retry.Flaky 1 "first attempt; file: net/RetryTest.cpp; line: 7; function: Flaky")"))
        << read;
    EXPECT_TRUE(Holds(read, "message " + kNoisy + " " + kNoisyMessage)) << read;
    EXPECT_TRUE(Holds(read, "stdout " + kNoisy + " " + kNoisyOut)) << read;
}

TEST_F(EveryOutcome, SonarQubeParsesAsXmlWithFilesWhereKnown)
{
    const std::string read = ReadReport("sonarqube", At("sonar.xml"));
    std::vector<std::string> cases = Facts(read, "case");
    // This format groups the cases under file elements, so their order is not that of the table.
    // Both sides are sorted before they are compared.
    std::sort(cases.begin(), cases.end());
    std::vector<std::string> expected = ExpectedCases(&Expected::sonarqube);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(cases, expected) << read;
    EXPECT_TRUE(Holds(read, "root testExecutions 1")) << read;
    // Math.Fails has a file, known from its failed check. Math.Passes has none, and its suite's
    // path takes the place of the file name.
    EXPECT_TRUE(Holds(read, "file root.Outcomes.Math.Fails math/AddTest.cpp")) << read;
    EXPECT_TRUE(Holds(read, "file root.Outcomes.Math.Passes root.Outcomes.Math")) << read;
    EXPECT_TRUE(Holds(read, R"(message root.Outcomes.Net.Skips "no network here")")) << read;
    // XML 1.0 can't hold bytes such as 1B and 07, not even as character references, hence the
    // visible form.
    EXPECT_TRUE(Holds(read, "message " + kNoisy + " " + kNoisyMessageShown)) << read;
}

TEST_F(EveryOutcome, TeamCityReportsEachAttempt)
{
    const std::string read = ReadReport("teamcity", At("teamcity.txt"));
    // Every attempt is reported as a test of its own, which the reader joins again: two for
    // Math.Fails, one for Zz.Errors.
    EXPECT_EQ(Facts(read, "case"), ExpectedCases(&Expected::teamcity)) << read;
    // The whole vector is compared: there is this one suite and no second.
    EXPECT_EQ(Facts(read, "suite"), std::vector<std::string>{R"(suite "all")"}) << read;
    EXPECT_TRUE(Holds(read, "message " + kNoisy + " " + kNoisyMessage)) << read;
    EXPECT_TRUE(Holds(read, "stdout " + kNoisy + " " + kNoisyOut)) << read;
    EXPECT_TRUE(Holds(read, "stderr " + kNoisy + " " + kNoisyErr)) << read;
}

TEST_F(EveryOutcome, GitHubAnnotatesFailuresAtTheirLines)
{
    const std::string read = ReadReport("github", At("github.txt"));
    // Passed and skipped cases leave no annotation. Retry.Flaky gets a warning, as it passed in
    // the end.
    EXPECT_EQ(Facts(read, "case"), ExpectedCases(&Expected::github)) << read;
    EXPECT_TRUE(Holds(read, "message " + kNoisy + " " + kNoisyMessageShown)) << read;
}

// Chromium runs headless, offline, in a profile of its own; as root it needs no sandbox.
ProcessResult RunChromium(const std::string& profile, const std::vector<std::string>& what)
{
    // Each call is given a profile directory of its own, so it neither meets a running browser nor
    // takes over its settings.
    std::vector<std::string> arguments{"--headless",
                                       "--disable-gpu",
                                       "--disable-quic",
                                       "--no-first-run",
                                       "--disable-background-networking",
                                       "--disable-component-update",
                                       "--disable-sync",
                                       "--user-data-dir=" + profile};
    // Chromium refuses to start as root while its sandbox is on; any other user keeps the sandbox.
    if (::geteuid() == 0)
    {
        arguments.push_back("--no-sandbox");
    }
    // The caller's part comes last: what to do, then the page to open.
    arguments.insert(arguments.end(), what.begin(), what.end());
    return RunProcess(TELUV_CHROMIUM, arguments, {}, 120);
}

TEST_F(EveryOutcome, HtmlRendersInChromiumWithTheTextEscaped)
{
    if (std::string(TELUV_CHROMIUM).empty())
    {
        GTEST_SKIP() << "chromium is not installed (tools/bootstrap installs it): the HTML "
                        "report is not rendered";
    }
    // Needs an absolute path, which makes the usual three slashes; the first part of a relative
    // one would be read as a host name.
    const std::string page = "file://" + At("report.html");
    // --dump-dom prints the document as the browser has built it, so the reader sees what a user
    // would and not just the file's text.
    const ProcessResult dump = RunChromium(At("profile-dom"), {"--dump-dom", page});
    ASSERT_EQ(dump.exitStatus, 0) << dump.err;
    {
        // The stream is a temporary, closed at the end of this statement, so the file is complete
        // when the reader opens it.
        std::ofstream(At("dom.html"), std::ios::binary) << dump.out;
    }
    const std::string read = ReadReport("html", At("dom.html"));
    // The same totals as in the JSON report, here taken from the page's own counters.
    for (const char* count :
         {"count-tests 9", "count-passed 3", "count-failed 5", "count-skipped 1", "count-flaky 1"})
    {
        EXPECT_TRUE(Holds(read, count)) << count << "\n" << read;
    }
    EXPECT_EQ(Facts(read, "case"), ExpectedCases(&Expected::html, true)) << read;
    // A message's markup is text: the page holds no script at all.
    EXPECT_TRUE(Holds(read, "scripts 0")) << read;
    EXPECT_TRUE(Holds(read, "message " + kNoisy + " " + kNoisyMessageShown)) << read;
    // Unlike the JSON, TAP and TeamCity reports, the page shows the output's control bytes as
    // visible escapes too.
    EXPECT_TRUE(Holds(read, "stdout " + kNoisy + " " + kNoisyOutShown)) << read;
    // Passed, failed and skipped: Math has two passing cases and one failing, Net a single skipped
    // one.
    EXPECT_TRUE(Holds(read, "suite root.Outcomes.Math 2 1 0")) << read;
    EXPECT_TRUE(Holds(read, "suite root.Outcomes.Net 0 0 1")) << read;
    const std::vector<std::string> slowest = Facts(read, "slow");
    // Fatal, because front() on an empty vector is undefined.
    ASSERT_FALSE(slowest.empty()) << read;
    // The hanging case uses up its whole timeout, which puts it ahead of the others.
    EXPECT_EQ(slowest.front(), "slow root.Outcomes.Slow.Hangs") << read;

    // The screenshot and the page go outside the temporary directory, so they can be looked at
    // after the tests have ended.
    std::filesystem::create_directories(TELUV_FORMATS_ARTIFACTS);
    const std::string screenshot = std::string(TELUV_FORMATS_ARTIFACTS) + "/report.png";
    // A picture left by an earlier run would satisfy the checks below even if Chromium wrote none
    // now. Removing a file that does not exist is no error.
    std::filesystem::remove(screenshot);
    const ProcessResult shot = RunChromium(
        At("profile-shot"), {"--window-size=1200,1800", "--screenshot=" + screenshot, page});
    ASSERT_EQ(shot.exitStatus, 0) << shot.err;
    struct stat status = {};
    ASSERT_EQ(::stat(screenshot.c_str(), &status), 0) << shot.err;
    EXPECT_GT(status.st_size, 1000) << "a blank screenshot";
    // Without overwrite_existing the copy would throw on the second run, when the file is already
    // there.
    std::filesystem::copy_file(At("report.html"),
                               std::string(TELUV_FORMATS_ARTIFACTS) + "/report.html",
                               std::filesystem::copy_options::overwrite_existing);
}

// With the history on, the page draws each failing or slow case's last runs: two
// invocations into one history, and the second page shows what the first one saw.
TEST(HtmlTrends, TheSecondPageShowsTheFirstRunInChromium)
{
    if (std::string(TELUV_CHROMIUM).empty())
    {
        GTEST_SKIP() << "chromium is not installed (tools/bootstrap installs it): the HTML "
                        "report is not rendered";
    }
    TemporaryDirectory at("formats");
    // Retry.Flaky fails the first time and passes from then on.
    const std::vector<std::string> runs{"--module",  kModule,
                                        "--history", at / "history.db",
                                        "-c",        "test.run Outcomes.Retry",
                                        "-c",        "test.run Outcomes.Math"};
    // The state directory is redirected as well, so that what the console would keep there stays
    // out of the user's own.
    const std::vector<std::string> environment{"TELUV_FORMATS_DIR=" + at.Path(),
                                               "XDG_STATE_HOME=" + (at / "state")};
    const ProcessResult first = RunProcessWithEnvironment(kConsole, runs, environment);
    // Math.Fails fails in both invocations, so both end with 1, although Retry.Flaky passes in the
    // second.
    ASSERT_EQ(first.exitStatus, 1) << first.out << first.err;
    std::vector<std::string> second = runs;
    // Only the second invocation writes a page. The first one's results can reach it through the
    // history file alone, which both name.
    second.insert(second.end(), {"--report", "html:" + (at / "report.html")});
    const ProcessResult again = RunProcessWithEnvironment(kConsole, second, environment);
    ASSERT_EQ(again.exitStatus, 1) << again.out << again.err;

    const ProcessResult dump =
        RunChromium(at / "profile", {"--dump-dom", "file://" + (at / "report.html")});
    ASSERT_EQ(dump.exitStatus, 0) << dump.err;
    {
        std::ofstream(at / "dom.html", std::ios::binary) << dump.out;
    }
    const std::string read = ReadReport("html", at / "dom.html");
    // Beside the failure, then in its row of the slowest.
    EXPECT_EQ(Facts(read, "trend root.Outcomes.Math.Fails"),
              (std::vector<std::string>{"trend root.Outcomes.Math.Fails failed,failed",
                                        "trend root.Outcomes.Math.Fails failed,failed"}))
        << read;
    // The oldest run comes first: failed in the first invocation, passed in the second.
    EXPECT_TRUE(Holds(read, "trend root.Outcomes.Retry.Flaky failed,passed")) << read;
    // A passing case has a trend as well, from its row among the slowest.
    EXPECT_TRUE(Holds(read, "trend root.Outcomes.Math.Passes passed,passed")) << read;
    EXPECT_TRUE(Holds(read, "scripts 0")) << read;
}

// Reports of cases that ran in the console's own process, over two runs.
TEST(InProcessReports, CoverEveryRunOfTheInvocation)
{
    TemporaryDirectory at("formats");
    // Without --jobs the cases run in the console itself, so only Math and Net are chosen: a crash
    // would take the console and its reports with it.
    const ProcessResult run =
        RunProcess(kConsole, {"--module", kModule, "-c", "test.run Outcomes.Math", "-c",
                              "test.run Outcomes.Net", "--report", "json:" + (at / "r.json"),
                              "--report", "tap:" + (at / "r.tap")});
    ASSERT_EQ(run.exitStatus, 1) << run.out << run.err;
    const std::string json = ReadReport("json", at / "r.json");
    // Each test.run command is a run of its own in the report, named by the path as typed.
    EXPECT_TRUE(Holds(json, R"(run "Outcomes.Math" finished 3)")) << json;
    EXPECT_TRUE(Holds(json, R"(run "Outcomes.Net" finished 1)")) << json;
    EXPECT_TRUE(Holds(json, "case root.Outcomes.Math.Fails failed 1")) << json;
    EXPECT_TRUE(Holds(json, "case root.Outcomes.Net.Skips skipped 1")) << json;
    const std::string tap = Consume(TELUV_PERL, {kTapReader, at / "r.tap"});
    // The TAP document covers both runs with a single plan: 3 cases and 1.
    EXPECT_TRUE(Holds(tap, "plan 1..4")) << tap;
    EXPECT_TRUE(Facts(tap, "parse-error").empty()) << tap;
}

// A document on standard output has it to itself: the transcript moves to standard error.
// Lines of TeamCity and GitHub share standard output with the transcript.
TEST(StandardOutputReports, DocumentAloneOrLinesBesideTheTranscript)
{
    TemporaryDirectory at("formats");
    // A format without a file goes to standard output.
    const ProcessResult json = RunProcess(
        kConsole, {"--module", kModule, "-c", "test.run Outcomes.Math", "--report", "json"});
    ASSERT_EQ(json.exitStatus, 1) << json.err;
    {
        std::ofstream(at / "stdout.json", std::ios::binary) << json.out;
    }
    const std::string read = ReadReport("json", at / "stdout.json");
    // This reader takes the whole file as one JSON document, so a transcript line mixed into it
    // would make it fail.
    EXPECT_TRUE(Holds(read, "case root.Outcomes.Math.Fails failed 1")) << read;
    EXPECT_NE(json.err.find("3 test(s) were run."), std::string::npos) << json.err;

    // Standard output is named in both ways here, by leaving out the file and by "-", and the two
    // line formats share it.
    const ProcessResult lines =
        RunProcess(kConsole, {"--module", kModule, "-c", "test.run Outcomes.Math", "--report",
                              "teamcity", "--report", "github:-"});
    ASSERT_EQ(lines.exitStatus, 1) << lines.err;
    {
        std::ofstream(at / "stdout.txt", std::ios::binary) << lines.out;
    }
    // Each reader picks the lines of its own format from the mixture and passes over the
    // transcript and the other format.
    EXPECT_EQ(Facts(ReadReport("teamcity", at / "stdout.txt"), "case"),
              (std::vector<std::string>{"case root.Outcomes.Math.Passes passed",
                                        "case root.Outcomes.Math.Fails failed",
                                        "case root.Outcomes.Math.AlsoPasses passed"}));
    EXPECT_EQ(Facts(ReadReport("github", at / "stdout.txt"), "case"),
              std::vector<std::string>{"case root.Outcomes.Math.Fails error@math/AddTest.cpp:42"});
    // Each message is a line of its own, after the transcript of its case.
    const std::size_t running = lines.out.find("Running: Outcomes.Math.Fails\n");
    // The newline in front shows that the message starts a line and is not glued to the end of the
    // transcript's.
    const std::size_t failed =
        lines.out.find("\n##teamcity[testFailed name='root.Outcomes.Math.Fails'");
    ASSERT_NE(running, std::string::npos) << lines.out;
    EXPECT_LT(running, failed) << lines.out;
    // With line formats only, the transcript stays on standard output, where the JSON document had
    // moved it away.
    EXPECT_NE(lines.out.find("\n    3 test(s) were run.\n"), std::string::npos) << lines.out;
}

// A signal that stops a run leaves every report whole: the runs that ended, and the one
// stopped, with the case that was running interrupted.
TEST(StoppedRun, LeavesWholeReports)
{
    TemporaryDirectory at("formats");
    SupervisedTesting::Launched console(
        kConsole,
        {"--module", kModule, "-c", "test.run Outcomes.Math", "-c", "test.run Outcomes.Slow",
         "--jobs", "1", "--report", "json:" + (at / "r.json"), "--report", "tap:" + (at / "r.tap"),
         "--report", "html:" + (at / "r.html")},
        {"TELUV_FORMATS_DIR=" + at.Path()});
    // The commands are all given by -c, so nothing is to come on standard input.
    console.CloseInput();
    // The mark shows that Slow.Hangs is running. A signal sent earlier could hit the Math run, and
    // the counts below would be different.
    ASSERT_TRUE(SupervisedTesting::WaitForFile(at / "hang.mark"));
    ASSERT_EQ(::kill(console.Pid(), SIGTERM), 0);
    const SupervisedTesting::Finished finished = console.Finish();
    // The shell's convention for a signal, 143 for SIGTERM, here returned as an ordinary exit
    // status.
    EXPECT_EQ(finished.exitStatus, 128 + SIGTERM) << finished.err;
    const std::string json = ReadReport("json", at / "r.json");
    EXPECT_TRUE(Holds(json, R"(run "Outcomes.Math" finished 3)")) << json;
    EXPECT_TRUE(Holds(json, R"(run "Outcomes.Slow" interrupted 1)")) << json;
    EXPECT_TRUE(Holds(json, "case root.Outcomes.Slow.Hangs interrupted 1")) << json;
    const std::string tap = Consume(TELUV_PERL, {kTapReader, at / "r.tap"});
    // The interrupted case has its point too: 3 of Math and 1 of Slow.
    EXPECT_TRUE(Holds(tap, "plan 1..4")) << tap;
    EXPECT_TRUE(Facts(tap, "parse-error").empty()) << tap;
    std::ifstream page(at / "r.html");
    // Reads the file to its end: the empty braces are the end-of-stream iterator. The closing tag
    // shows that the page was not cut off.
    const std::string html{std::istreambuf_iterator<char>(page), {}};
    EXPECT_NE(html.find("</html>\n"), std::string::npos) << html;
}

// One row of refused options. MISSING, in the arguments and in the error, stands for a file in a
// directory that does not exist; its path is known only once the test has its temporary directory.
struct Refusal
{
    std::vector<std::string> arguments;
    // 2 for options that are refused as given, 3 for a report that can't be written.
    int status;
    // The whole of standard error, not just a part of it.
    const char* error;
};

// GoogleTest would otherwise print the row byte by byte, padding included.
void PrintTo(const Refusal& refusal, std::ostream* out)
{
    for (const std::string& argument : refusal.arguments)
    {
        *out << argument << ' ';
    }
    *out << "exits with " << refusal.status;
}

class ReportRefusalTest : public testing::TestWithParam<Refusal>
{
};

TEST_P(ReportRefusalTest, SaysWhyAndRunsNothing)
{
    TemporaryDirectory at("formats");
    std::vector<std::string> arguments{"--module", kModule, "-c", "test.run Outcomes.Math"};
    // A copy, since the placeholder is replaced in it and the parameter is const.
    for (std::string argument : GetParam().arguments)
    {
        const std::size_t missing = argument.find("MISSING");
        if (missing != std::string::npos)
        {
            // 7 is the length of the placeholder: "json:MISSING" becomes
            // "json:<directory>/missing/report.json". Nothing creates the directory "missing".
            argument.replace(missing, 7, at / "missing/report.json");
        }
        arguments.push_back(argument);
    }
    const ProcessResult run = RunProcess(kConsole, arguments);
    EXPECT_EQ(run.exitStatus, GetParam().status) << run.err;
    std::string error = GetParam().error;
    // A loop, because an error can name the file twice. The path put in has "missing" in lower
    // case, so it is not found again.
    for (std::size_t missing; (missing = error.find("MISSING")) != std::string::npos;)
    {
        error.replace(missing, 7, at / "missing/report.json");
    }
    EXPECT_EQ(run.err, error);
    // The run's command stands before the --report options, yet no case starts: the reports are
    // settled before the first command.
    EXPECT_EQ(run.out.find("Running:"), std::string::npos) << run.out;
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, ReportRefusalTest,
    testing::Values(
        Refusal{{"--report", "xml"},
                2,
                "teluv-console: --report takes FORMAT or FORMAT:FILE with FORMAT json, tap, "
                "sonarqube, teamcity, github or html, not 'xml' (see teluv-console --help)\n"},
        Refusal{{"--report", "json:"},
                2,
                "teluv-console: --report takes FORMAT or FORMAT:FILE with FORMAT json, tap, "
                "sonarqube, teamcity, github or html, not 'json:' (see teluv-console --help)\n"},
        Refusal{{"--report", "teamcity", "--report", "tap:-"},
                2,
                "teluv-console: --report tap:-: standard output already takes the teamcity "
                "report (see teluv-console --help)\n"},
        Refusal{{"--report", "json:MISSING", "--report", "tap:MISSING"},
                2,
                "teluv-console: --report 'MISSING' is the same file as --report 'MISSING', "
                "which it writes too; nothing was written\n"},
        Refusal{{"--report", "json:MISSING"},
                3,
                "teluv-console: cannot write the JSON report 'MISSING': No such file or "
                "directory\n"}),
    [](const testing::TestParamInfo<Refusal>& info)
    { return "Refusal" + std::to_string(info.index); });

// A case of a stopped run as each consumer reads it: its path below root.Outcomes, then
// its word in json, junit, tap, sonarqube and teamcity.
using Read = std::array<const char*, 6>;

// The row of a case that was not run; NotRun fills in the path. Only JSON has a word of its own
// for it: the other columns are those of a skipped case.
const Read kNotRun = {nullptr, "notRun 1", "skipped", "skip", "skipped", "ignored"};

// Every report of a stopped run read by its consumer: `cases` in tree order, those not run
// with `reason` (as each format carries a message).
void ExpectReportsOf(const TemporaryDirectory& at, const std::vector<Read>& cases,
                     const std::string& reason)
{
    // Makes the expected lines of one format: column 0 is the path and 1 to 5 are the formats, in
    // the order given at Read.
    const auto facts = [&](std::size_t column)
    {
        std::vector<std::string> lines;
        for (const Read& read : cases)
        {
            lines.push_back("case root.Outcomes." + std::string(read[0]) + " " + read[column]);
        }
        return lines;
    };
    std::string notRun;
    for (const Read& read : cases)
    {
        // Ends with the last case not run, whose message is then looked for. The texts are
        // compared as strings, since comparing the pointers would tell nothing.
        notRun = std::string(read[1]) == kNotRun[1] ? "root.Outcomes." + std::string(read[0]) : notRun;
    }
    // Returns from this function only; the caller's later checks still run.
    ASSERT_FALSE(notRun.empty()) << "the table has a case not run";
    // The readers print a message as a JSON string. Only quotes are put around it here, so a
    // reason must hold nothing that JSON escapes.
    const std::string quoted = "\"" + reason + "\"";

    const std::string json = ReadReport("json", at / "report.json");
    EXPECT_EQ(Facts(json, "case"), facts(1)) << json;
    EXPECT_TRUE(Holds(json, "message " + notRun + " " + quoted)) << json;

    const std::string junit = ReadReport("junit", at / "junit.xml");
    EXPECT_EQ(Facts(junit, "case"), facts(2)) << junit;
    EXPECT_TRUE(Holds(junit, "message " + notRun + " " + quoted)) << junit;

    const std::string tap = Consume(TELUV_PERL, {kTapReader, at / "report.tap"});
    EXPECT_EQ(Facts(tap, "case"), facts(3)) << tap;
    // Cases that were not run keep their points, so the plan covers all rows of the table.
    EXPECT_TRUE(Holds(tap, "plan 1.." + std::to_string(cases.size()))) << tap;
    // TAP gives the text as the reason of its skip, where the JSON and JUnit readers print a
    // message.
    EXPECT_TRUE(Holds(tap, "reason " + notRun + " " + quoted)) << tap;

    std::vector<std::string> sonar = Facts(ReadReport("sonarqube", at / "sonar.xml"), "case");
    std::vector<std::string> sonarExpected = facts(4);
    // Sorted on both sides for the same reason as in the SonarQube test above: the cases are
    // grouped by file.
    std::sort(sonar.begin(), sonar.end());
    std::sort(sonarExpected.begin(), sonarExpected.end());
    EXPECT_EQ(sonar, sonarExpected);

    const std::string teamcity = ReadReport("teamcity", at / "teamcity.txt");
    EXPECT_EQ(Facts(teamcity, "case"), facts(5)) << teamcity;
}

// Adds one report of each file format except the page. The file names are those that
// ExpectReportsOf opens, so a change here has to be made there too.
std::vector<std::string> WithEveryReport(const TemporaryDirectory& at,
                                         std::vector<std::string> arguments)
{
    arguments.insert(arguments.end(),
                     {"--junit", at / "junit.xml", "--report", "json:" + (at / "report.json"),
                      "--report", "tap:" + (at / "report.tap"), "--report",
                      "sonarqube:" + (at / "sonar.xml"), "--report",
                      "teamcity:" + (at / "teamcity.txt"), "--report",
                      "github:" + (at / "github.txt")});
    return arguments;
}

// Appends a kNotRun row for each path to the cases that ran. Those not run therefore come last,
// which is tree order, since a stopped run loses the cases at its end.
std::vector<Read> NotRun(std::vector<Read> ran, const std::vector<const char*>& notRun)
{
    for (const char* path : notRun)
    {
        Read read = kNotRun;
        read[0] = path;
        ran.push_back(read);
    }
    return ran;
}

// The parameter is the way the cases are run: InProcess, in the console itself, or OneWorker, with
// --jobs 1.
class NotRunCases : public testing::TestWithParam<const char*>
{
};

// A run stopped by --fail-fast: every report keeps the cases it never started, as not run
// (skipped, to the formats that know no such outcome), with the reason. One worker stops
// where this process stops: after the failed case.
TEST_P(NotRunCases, EveryReportRecordsThemWithTheReason)
{
    TemporaryDirectory at("formats");
    std::vector<std::string> arguments = WithEveryReport(
        at, {"--module", kModule, "--no-history", "--fail-fast", "-c", "test.run"});
    if (std::string(GetParam()) == "OneWorker")
    {
        // One worker and not more: a second could have started another case before the first
        // failure was known.
        arguments.insert(arguments.begin(), {"--jobs", "1"});
    }
    const ProcessResult run = RunProcess(kConsole, arguments);
    EXPECT_EQ(run.exitStatus, 1) << run.err;
    // 2 run and 7 not run make the module's 9 cases.
    const std::string summary = "Test Summary:\n    2 test(s) were run.\n    1 test(s) failed.\n"
                                "    Failed tests:\n        root.Outcomes.Math.Fails\n"
                                "    7 test(s) not run (stopped after 1 failure(s)).\n";
    // Compares the end of the transcript. With std::min an output shorter than the summary is
    // compared whole; without it the unsigned subtraction would wrap, and substr would throw.
    EXPECT_EQ(run.out.substr(run.out.size() - std::min(run.out.size(), summary.size())), summary)
        << run.out;

    // The reason names --max-failures although --fail-fast was typed, with its count of 1.
    // Net.Skips is among those not run here, as the run ended before it could skip itself.
    ExpectReportsOf(at,
                    NotRun({{"Math.Passes", "passed 1", "passed", "ok", "passed", "passed"},
                            {"Math.Fails", "failed 1", "failure", "not-ok", "failure", "failed"}},
                           {"Math.AlsoPasses", "Net.Skips", "Faults.Crashes", "Slow.Hangs",
                            "Retry.Flaky", "Ui.Noisy", "Zz.Errors"}),
                    "Not run: stopped after 1 failure(s) (--max-failures)");
    const std::string json = ReadReport("json", at / "report.json");
    // The 7 not run are counted as skipped, which keeps the sum right: 1 + 1 + 7 = 9.
    EXPECT_TRUE(Holds(json, "totals tests=9 passed=1 failed=1 skipped=7 flaky=0")) << json;
    const std::string junit = ReadReport("junit", at / "junit.xml");
    EXPECT_TRUE(Holds(junit, "root testsuites tests=9 skipped=7")) << junit;
}

// Ctrl-C in a run of commands: the case running then ends (in this process, once the test
// lets it go) or is interrupted (a worker's), and the cases after it are not run, each
// with the signal as the reason in every report. GitHub annotates only what failed.
TEST_P(NotRunCases, ASignalLeavesTheRestNotRunInEveryReport)
{
    TemporaryDirectory at("formats");
    const bool inProcess = std::string(GetParam()) == "InProcess";
    // The crashing case is filtered out, because in this process it would end the console before
    // the signal came. That leaves 8 cases.
    std::vector<std::string> arguments = WithEveryReport(
        at, {"--module", kModule, "--no-history", "--filter", "-Outcomes.Faults.*", "-c", "test.run"});
    if (!inProcess)
    {
        arguments.insert(arguments.begin(), {"--jobs", "1"});
    }
    SupervisedTesting::Launched console(kConsole, arguments, {"TELUV_FORMATS_DIR=" + at.Path()});
    console.CloseInput();
    // Waits until the hanging case has started, so that the four before it have ended and the
    // three after it have not begun.
    ASSERT_TRUE(SupervisedTesting::WaitForFile(at / "hang.mark"));
    ASSERT_EQ(::kill(console.Pid(), SIGINT), 0);
    // A worker's case is not let go: released before the console took the signal in, it
    // would pass, and the cases after it would run.
    if (inProcess)
    {
        ASSERT_TRUE(console.WaitForError("stopping after the current case"));
        // Creates the file that lets the case go, after the console has said that it will stop. In
        // the other order the case could end first and the next one begin.
        std::ofstream(at / "hang.release").close();
    }
    const SupervisedTesting::Finished finished = console.Finish();
    // 130 for SIGINT, in both modes.
    EXPECT_EQ(finished.exitStatus, 128 + SIGINT) << finished.err;

    // The only row that differs between the modes: in this process the case is let go and passes,
    // while a worker's is cut off, which the formats without such an outcome give as a failure or
    // an error.
    const Read hangs = inProcess
                           ? Read{"Slow.Hangs", "passed 1", "passed", "ok", "passed", "passed"}
                           : Read{"Slow.Hangs", "interrupted 1", "failure", "not-ok", "error",
                                  "failed"};
    ExpectReportsOf(at,
                    NotRun({{"Math.Passes", "passed 1", "passed", "ok", "passed", "passed"},
                            {"Math.Fails", "failed 1", "failure", "not-ok", "failure", "failed"},
                            {"Math.AlsoPasses", "passed 1", "passed", "ok", "passed", "passed"},
                            {"Net.Skips", "skipped 1", "skipped", "skip", "skipped", "ignored"},
                            hangs},
                           {"Retry.Flaky", "Ui.Noisy", "Zz.Errors"}),
                    "Not run: stopped by signal 2 (Interrupt)");
    const std::string json = ReadReport("json", at / "report.json");
    // The 5 cases that were started and the 3 that were not; the empty string is the path of a
    // test.run without one.
    EXPECT_TRUE(Holds(json, R"(run "" interrupted 8)")) << json;
    std::vector<std::string> annotated{"case root.Outcomes.Math.Fails error@math/AddTest.cpp:42"};
    if (!inProcess)
    {
        // An interrupted case is annotated as an error, without a place, as no check of it failed.
        annotated.push_back("case root.Outcomes.Slow.Hangs error");
    }
    const std::string github = ReadReport("github", at / "github.txt");
    EXPECT_EQ(Facts(github, "case"), annotated) << github;
}

// The parameter becomes the end of the test's name, so a new mode may use only letters, digits and
// underscores.
std::string NotRunModeName(const testing::TestParamInfo<const char*>& info)
{
    return info.param;
}

INSTANTIATE_TEST_SUITE_P(Modes, NotRunCases, testing::Values("InProcess", "OneWorker"),
                         NotRunModeName);

} // namespace
