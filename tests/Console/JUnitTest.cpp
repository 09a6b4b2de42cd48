// teluv-console --junit FILE: the report as a CI system reads it, parsed by a real XML
// parser (Python's, and xmllint where it is installed). How the file is kept on disk, the
// kinds of target and what the report says after an exit, a crash or a signal are in
// Reports/.
#include "Support/Process.h"
#include "Support/TemporaryDirectory.h"
#include "Support/Transcript.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <stdlib.h>
#include <string>
#include <vector>

namespace
{

using TeluvTesting::ProcessResult;
using TeluvTesting::RunProcess;
using TeluvTesting::WithTicksMasked;
using Arguments = std::vector<std::string>;

ProcessResult Console(const Arguments& arguments)
{
    return RunProcess(TELUV_CONSOLE, arguments);
}

// Holds its children by value, so copying an element copies the whole subtree. Pointers to
// children, here and in ParseReport, last only while the vector holding them doesn't grow.
struct Element
{
    std::string tag;
    std::string text; // the text before the first child
    std::map<std::string, std::string> attributes;
    std::vector<Element> children;

    // A missing attribute gives a marker instead of failing here, so the caller's comparison fails
    // and prints what was absent: without a time, Attribute("time") is "<no time>", which
    // IsSeconds rejects too.
    std::string Attribute(const std::string& name) const
    {
        const auto found = attributes.find(name);
        return found == attributes.end() ? "<no " + name + ">" : found->second;
    }
    // Looks at direct children only and keeps document order. The pointers refer into this
    // element, which must outlive them.
    std::vector<const Element*> Children(const std::string& childTag) const
    {
        std::vector<const Element*> found;
        for (const Element& child : children)
        {
            if (child.tag == childTag)
            {
                found.push_back(&child);
            }
        }
        return found;
    }
    // Flattens the properties lists into one map; where a name occurs twice, the later value wins.
    std::map<std::string, std::string> Properties() const
    {
        std::map<std::string, std::string> properties;
        for (const Element* list : Children("properties"))
        {
            for (const Element* property : list->Children("property"))
            {
                properties[property->Attribute("name")] = property->Attribute("value");
            }
        }
        return properties;
    }
};

// The parser prints one line per element: depth, tag, text and attributes, each text as
// the hex digits of its UTF-8 (after an 'x'), so nothing the report holds is lost on the
// way back.
const char* const kDumpScript = R"(
import sys, xml.etree.ElementTree as ET
def h(s): return 'x' + s.encode('utf-8').hex()
def walk(e, depth):
    print(depth, h(e.tag), h(e.text or ''), *[h(k) + ':' + h(v) for k, v in e.attrib.items()])
    for child in e:
        walk(child, depth + 1)
walk(ET.parse(sys.argv[1]).getroot(), 0)
)";

// Undoes the script's h(). Index 1 skips the 'x', then each pair of digits gives a byte: "x4164"
// becomes "Ad". A lone "x" gives an empty string; the 'x' is there so that an empty text is still
// a token for >> to read.
std::string FromHex(const std::string& field)
{
    std::string bytes;
    for (std::size_t index = 1; index + 1 < field.size(); index += 2)
    {
        bytes += static_cast<char>(std::stoi(field.substr(index, 2), nullptr, 16));
    }
    return bytes;
}

// Parses `file`, failing the test (and returning an empty element) when it is not
// well-formed.
Element ParseReport(const std::string& file)
{
    // xmllint is optional: where the shell can't find it, only Python's parser judges the file.
    const ProcessResult which = RunProcess("/bin/sh", {"-c", "command -v xmllint"});
    if (which.exitStatus == 0)
    {
        // The first argument after a `sh -c` script becomes $0, which is how the path gets in; the
        // quotes keep it one word whatever it contains.
        const ProcessResult lint = RunProcess("/bin/sh", {"-c", "xmllint --noout \"$0\"", file});
        EXPECT_EQ(lint.exitStatus, 0) << lint.err;
        EXPECT_EQ(lint.err, "");
    }
    // With `python3 -c` the script's sys.argv[1] is the first argument after the code, here the
    // report.
    const ProcessResult dump = RunProcess("/usr/bin/env", {"python3", "-c", kDumpScript, file});
    EXPECT_EQ(dump.exitStatus, 0) << dump.err;
    EXPECT_EQ(dump.err, "");

    Element root;
    // open[d] is the latest element at depth d. Each pointer but the root's points into its
    // parent's children vector, which may reallocate when it grows; that is harmless because the
    // resize below first drops every pointer into the vector about to grow.
    std::vector<Element*> open; // the path from the root to the latest element
    std::istringstream lines(dump.out);
    for (std::string line; std::getline(lines, line);)
    {
        std::istringstream fields(line);
        std::size_t depth = 0;
        std::string tag;
        std::string text;
        fields >> depth >> tag >> text;
        Element element{FromHex(tag), FromHex(text), {}, {}};
        for (std::string attribute; fields >> attribute;)
        {
            // Names and values are both hex, so the only colon is the separator: "x6e:x41" is the
            // attribute n with the value "A".
            const std::size_t colon = attribute.find(':');
            element.attributes[FromHex(attribute.substr(0, colon))] =
                FromHex(attribute.substr(colon + 1));
        }
        // The walk prints the root first, so open is filled before any child line needs a parent.
        if (depth == 0)
        {
            root = element;
            open = {&root};
            continue;
        }
        // Keeps only the ancestors. For depths 0, 1, 2, 1 the last line shrinks open from three
        // entries to the root alone, so the element becomes the root's second child. The walk goes
        // down one level at a time, so depth never exceeds open.size().
        open.resize(depth);
        open.back()->children.push_back(element);
        // The vector stores a copy, so the address must be that of the copy; later children would
        // otherwise be added to the local element and lost.
        open.push_back(&open.back()->children.back());
    }
    return root;
}

// type and message are compared only when element is not empty; for a pass they are ignored.
struct ExpectedCase
{
    std::string className;
    std::string name;
    std::string element; // "failure", "error", or empty for a pass
    std::string type;
    std::string message;
};

// path is the one given to test.run, and empty for a run of everything, whose name is then "all".
// end is "finished", "terminated" or "exception" in the tests below.
struct ExpectedSuite
{
    std::string name;
    std::string path;
    std::string end;
    std::vector<ExpectedCase> cases;
    std::string note; // the system-out text, empty for none
};

// regex_match must cover the whole text, so exactly three decimals are required: "0.030" passes,
// "0.03" and ".030" do not.
bool IsSeconds(const std::string& text)
{
    return std::regex_match(text, std::regex("[0-9]+\\.[0-9]{3}"));
}

// Returns void because ASSERT_* leaves the function with a plain return. A failed ASSERT ends only
// this suite's check; the caller goes on to the next one.
void ExpectSuite(const Element& suite, const ExpectedSuite& expected)
{
    SCOPED_TRACE("suite " + expected.name);
    std::size_t failures = 0;
    std::size_t errors = 0;
    for (const ExpectedCase& expectedCase : expected.cases)
    {
        // The expected counts are derived from the case list, so a test states each outcome once.
        failures += expectedCase.element == "failure" ? 1 : 0;
        errors += expectedCase.element == "error" ? 1 : 0;
    }
    EXPECT_EQ(suite.Attribute("name"), expected.name);
    EXPECT_EQ(suite.Attribute("tests"), std::to_string(expected.cases.size()));
    EXPECT_EQ(suite.Attribute("failures"), std::to_string(failures));
    EXPECT_EQ(suite.Attribute("errors"), std::to_string(errors));
    EXPECT_EQ(suite.Attribute("skipped"), "0");
    EXPECT_TRUE(IsSeconds(suite.Attribute("time"))) << suite.Attribute("time");
    // The moment differs for each run, so only the shape is checked: date, 'T' and time to the
    // second, with no fraction or zone.
    EXPECT_TRUE(
        std::regex_match(suite.Attribute("timestamp"),
                         std::regex("[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}")))
        << suite.Attribute("timestamp");
    // Comparing whole maps makes an additional property name fail as well. The outer parentheses
    // keep the commas in the braces from splitting the macro's arguments.
    EXPECT_EQ(suite.Properties(),
              (std::map<std::string, std::string>{{"path", expected.path}, {"end", expected.end}}));

    const std::vector<const Element*> cases = suite.Children("testcase");
    // Must stop here on a mismatch, since the loop indexes both lists by the same number.
    ASSERT_EQ(cases.size(), expected.cases.size());
    for (std::size_t index = 0; index < cases.size(); ++index)
    {
        const Element& testCase = *cases[index];
        const ExpectedCase& expectedCase = expected.cases[index];
        SCOPED_TRACE("case " + expectedCase.name);
        EXPECT_EQ(testCase.Attribute("classname"), expectedCase.className);
        EXPECT_EQ(testCase.Attribute("name"), expectedCase.name);
        EXPECT_TRUE(IsSeconds(testCase.Attribute("time"))) << testCase.Attribute("time");
        if (expectedCase.element.empty())
        {
            EXPECT_TRUE(testCase.children.empty());
            continue;
        }
        // Guards children[0], and allows a case only one outcome.
        ASSERT_EQ(testCase.children.size(), 1u);
        const Element& outcome = testCase.children[0];
        EXPECT_EQ(outcome.tag, expectedCase.element);
        EXPECT_EQ(outcome.Attribute("type"), expectedCase.type);
        EXPECT_EQ(outcome.Attribute("message"), expectedCase.message);
        // The message is in the report twice, as attribute and as text, and XML treats the two
        // differently: a raw tab or line break in an attribute is read as a space, and a raw
        // carriage return in text as a line feed. Both copies must come back unchanged.
        EXPECT_EQ(outcome.text, expectedCase.message);
    }

    const std::vector<const Element*> notes = suite.Children("system-out");
    // A run that finished must have no system-out element at all, not merely an empty one.
    if (expected.note.empty())
    {
        EXPECT_TRUE(notes.empty());
    }
    else
    {
        ASSERT_EQ(notes.size(), 1u);
        EXPECT_EQ(notes[0]->text, expected.note);
    }
}

// The report's root holds one suite per run and the totals over them.
void ExpectReport(const Element& report, const std::vector<ExpectedSuite>& expected)
{
    EXPECT_EQ(report.tag, "testsuites");
    EXPECT_EQ(report.Attribute("name"), "teluv-console");
    std::size_t tests = 0;
    std::size_t failures = 0;
    std::size_t errors = 0;
    for (const ExpectedSuite& suite : expected)
    {
        for (const ExpectedCase& expectedCase : suite.cases)
        {
            // Counts cases per run, so a case selected by two runs counts twice. In the first test
            // below the suites hold 3, 1 and 4 cases, giving 8 tests, and Div gives 2 failures.
            ++tests;
            failures += expectedCase.element == "failure" ? 1 : 0;
            errors += expectedCase.element == "error" ? 1 : 0;
        }
    }
    EXPECT_EQ(report.Attribute("tests"), std::to_string(tests));
    EXPECT_EQ(report.Attribute("failures"), std::to_string(failures));
    EXPECT_EQ(report.Attribute("errors"), std::to_string(errors));
    EXPECT_EQ(report.Attribute("skipped"), "0");
    EXPECT_TRUE(IsSeconds(report.Attribute("time"))) << report.Attribute("time");

    // Counts all children, whatever their tag, so a stray element beside the suites fails too.
    ASSERT_EQ(report.children.size(), expected.size());
    for (std::size_t index = 0; index < expected.size(); ++index)
    {
        EXPECT_EQ(report.children[index].tag, "testsuite");
        ExpectSuite(report.children[index], expected[index]);
    }
}

// GoogleTest builds a new fixture for each test, so each one starts with its own directory and no
// report in it.
class JUnitReport : public ::testing::Test
{
protected:

    std::string ReportPath() const { return mDirectory + "/report.xml"; }

    // Takes the arguments by value, so the caller's list stays as it was and can be run again
    // without the report.
    ProcessResult RunWithReport(Arguments arguments) const
    {
        arguments.insert(arguments.begin(), {"--junit", ReportPath()});
        return Console(arguments);
    }

    // The iteration order is unspecified, so a comparison with a list is dependable only when one
    // entry is expected, as in the tests here.
    std::vector<std::string> DirectoryEntries() const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(mDirectory))
        {
            names.push_back(entry.path().filename().string());
        }
        return names;
    }

    TeluvTesting::TemporaryDirectory mTemporary{"junit"};
    // Initialised from mTemporary, and members are initialised in declaration order, so it must
    // stay below it.
    const std::string& mDirectory = mTemporary.Path();
};

const std::string kDivFailure = "b != 0; file: SampleTests; line: 42; function: Div";

TEST_F(JUnitReport, EachRunIsOneSuiteOfTheCasesItRan)
{
    // Three runs in one invocation: a suite, a case outside any suite, and everything. The last
    // one reports the same cases again as a suite of its own.
    const ProcessResult result =
        RunWithReport({"--module", TELUV_SAMPLE_MODULE, "-c", "test.run Sample", "-c",
                       "test.run Loose", "-c", "test.run"});
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.err, "");
    const ExpectedCase add{"root.Sample.Math", "Add", "", "", ""};
    const ExpectedCase div{"root.Sample.Math", "Div", "failure", "TestFailure", kDivFailure};
    const ExpectedCase upper{"root.Sample.Text", "Upper", "", "", ""};
    // Loose belongs to no suite, so its class name is the bare "root".
    const ExpectedCase loose{"root", "Loose", "", "", ""};
    ExpectReport(ParseReport(ReportPath()),
                 {{"Sample", "Sample", "finished", {add, div, upper}, ""},
                  {"Loose", "Loose", "finished", {loose}, ""},
                  {"all", "", "finished", {loose, add, div, upper}, ""}});
}

TEST_F(JUnitReport, ATerminatedRunHoldsTheCasesUpToTheErrorAndSaysSo)
{
    const ProcessResult result = RunWithReport({"--module", TELUV_STOP_MODULE, "-c", "test.run"});
    // A run stopped by an error gives the same status as one with a failed check.
    EXPECT_EQ(result.exitStatus, 1);
    ExpectReport(ParseReport(ReportPath()),
                 {{"all",
                   "",
                   "terminated",
                   {{"root.Stop", "First", "", "", ""},
                    {"root.Stop", "Halt", "error", "TestError", "class TestError!"}},
                   "Test sequence terminated after root.Stop.Halt; the cases after it were not "
                   "run."}});
}

TEST_F(JUnitReport, NamesAndMessagesComeBackExactlyWhateverTheyHold)
{
    // The second and third runs are terminated, yet the fourth is still expected in the report:
    // termination ends a run, not the commands after it.
    const ProcessResult result =
        RunWithReport({"--module", TELUV_HOSTILE_MODULE, "-c", "test.run Hostile.Messages", "-c",
                       "test.run Hostile.Exception", "-c", "test.run Hostile.Unknown", "-c",
                       "test.run x<&>\"'\x01"});
    EXPECT_EQ(result.exitStatus, 1);
    // The last path selects nothing, which is warned about; the report still holds its run.
    EXPECT_EQ(result.err, "teluv-console: warning: 'test.run x<&>\"'\\x01' selects no test; the "
                          "closest installed paths: Hostile, ClosesOutput, Hostile.Unknown\n");
    // In the strings below, a literal is split after \x9F because a hex escape takes in every hex
    // digit that follows, and the 'e' of the name is one.
    const std::string messages = "root.Hostile.Messages";
    // Lone surrogates are U+FFFD; what XML cannot hold at all is written as the escapes the
    // check messages use.
    ExpectReport(
        ParseReport(ReportPath()),
        {{"Hostile.Messages",
          "Hostile.Messages",
          "finished",
          {{messages, "Markup", "failure", "TestFailure",
            "a < b && c > \"d\" 'e' ]]>; file: <file>; line: 7; function: F&G"},
           {messages, "NonAscii", "failure", "TestFailure",
            "caf\xC3\xA9 \xE2\x89\xA0 \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80"},
           {messages, "Surrogates", "failure", "TestFailure",
            "x\xEF\xBF\xBDy\xEF\xBF\xBDz\xEF\xBF\xBD"},
           {messages, "Controls", "failure", "TestFailure",
            "bell\\x07 esc\\x1B csi\xC2\x9B nonchars \\u{FFFE}\\u{FFFF}!"},
           {messages, "Whitespace", "failure", "TestFailure",
            "tab\there\r\nsecond line\n  indented "},
           {messages, "Odd<&>\"'\\x01", "", "", ""},
           {messages,
            "Gr\xC3\xB6\xC3\x9F"
            "e",
            "", "", ""}},
          ""},
         {"Hostile.Exception",
          "Hostile.Exception",
          "terminated",
          {{"root.Hostile.Exception", "Throws", "error", "Exception",
            "<oops> & \"q\" 'a' \\x01\x7F\xC3\xA9 end"}},
          "Test sequence terminated after root.Hostile.Exception.Throws; the cases after it "
          "were not run."},
         {"Hostile.Unknown",
          "Hostile.Unknown",
          "terminated",
          {{"root.Hostile.Unknown", "Throws", "error", "Unknown", "Unknown Error!"}},
          "Test sequence terminated after root.Hostile.Unknown.Throws; the cases after it were "
          "not run."},
         {"x<&>\"'\\x01", "x<&>\"'\\x01", "finished", {}, ""}});
}

TEST_F(JUnitReport, ARunEndedByAnExceptionKeepsTheCasesThatRan)
{
    // The second case puts a full disk behind standard output; the run's next line fails.
    const ProcessResult result = RunWithReport(
        {"--module", TELUV_HOSTILE_MODULE, "-c", "test.run ClosesOutput", "-c", "test.run"});
    // Status 3, not the 1 of a failed or terminated run: the console itself could not go on.
    EXPECT_EQ(result.exitStatus, 3);
    EXPECT_EQ(result.err, "teluv-console: cannot write to standard output: No space left on "
                          "device\n");
    // Only one suite is expected although two runs were asked for: the second never starts. Swap
    // counts as passed, since the write that fails comes after it.
    ExpectReport(
        ParseReport(ReportPath()),
        {{"ClosesOutput",
          "ClosesOutput",
          "exception",
          {{"root.ClosesOutput", "First", "", "", ""}, {"root.ClosesOutput", "Swap", "", "", ""}},
          "The run ended with an exception after root.ClosesOutput.Swap; the cases "
          "after it were not run."}});
}

TEST_F(JUnitReport, WithoutARunTheReportHasNoSuitesAndReplacesAnOldOne)
{
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the console starts. The text is not XML, so any of it left in the report would
    // make parsing fail.
    std::ofstream(ReportPath()) << "left by an earlier invocation";
    const ProcessResult result =
        RunWithReport({"--module", TELUV_SAMPLE_MODULE, "-c", "test.list"});
    EXPECT_EQ(result.exitStatus, 0);
    // test.list is no run, so the root is still written, with no children and totals of "0".
    ExpectReport(ParseReport(ReportPath()), {});
    // The temporary file it was written to has been renamed, not left behind.
    EXPECT_EQ(DirectoryEntries(), std::vector<std::string>{"report.xml"});
}

TEST_F(JUnitReport, TheTranscriptIsTheSameWithOrWithoutTheReport)
{
    // Covers a terminated run and failing checks, with a listing between two runs, so the
    // comparison reaches more than passing output.
    const Arguments arguments{"--module", TELUV_STOP_MODULE, "--module", TELUV_SAMPLE_MODULE,
                              "-c",       "test.run Sample", "-c",       "test.list",
                              "-c",       "test.run"};
    const ProcessResult plain = Console(arguments);
    const ProcessResult reported = RunWithReport(arguments);
    // Times vary between two processes, so they are masked before comparing; the rest must match
    // exactly.
    EXPECT_EQ(WithTicksMasked(reported.out), WithTicksMasked(plain.out));
    EXPECT_EQ(reported.err, plain.err);
    EXPECT_EQ(reported.exitStatus, plain.exitStatus);
}

TEST_F(JUnitReport, AReportThatCannotBeWrittenIsOneErrorLineAndStatusThree)
{
    // A directory at the report's path: the name exists but cannot be written as a file.
    std::filesystem::create_directory(mDirectory + "/taken");
    struct Unwritable
    {
        std::string path;
        std::string reason;
    };
    for (const Unwritable& unwritable :
         {Unwritable{mDirectory + "/missing/report.xml", "No such file or directory"},
          Unwritable{mDirectory + "/taken", "Is a directory"}})
    {
        // Calls Console directly because RunWithReport would insert the fixture's own path.
        const ProcessResult result = Console(
            {"--junit", unwritable.path, "--module", TELUV_SAMPLE_MODULE, "-c", "test.run"});
        EXPECT_EQ(result.exitStatus, 3);
        EXPECT_EQ(result.err, "teluv-console: cannot write the JUnit report '" + unwritable.path +
                                  "': " + unwritable.reason + "\n");
        // Nothing runs that could not be reported.
        EXPECT_EQ(result.out, "");
    }
    // Neither attempt may leave a temporary file behind, nor create the missing directory.
    EXPECT_EQ(DirectoryEntries(), std::vector<std::string>{"taken"});
}

// Needs no directory, hence no fixture: the command line is refused with status 2, unlike the 3 of
// a path that cannot be written.
TEST(JUnitOption, WithoutAPathIsAUsageError)
{
    // An option with nothing after it lacks a value, while "--junit=" and an empty argument do
    // give one, but an empty one, hence the two messages. The deduced pairs hold the literals as
    // const char*, so they share a type despite different lengths.
    for (const auto& [arguments, error] :
         {std::pair{Arguments{"--junit"}, "--junit needs a value"},
          std::pair{Arguments{"--junit="}, "--junit needs a path"},
          std::pair{Arguments{"--junit", ""}, "--junit needs a path"}})
    {
        const ProcessResult result = Console(arguments);
        EXPECT_EQ(result.exitStatus, 2);
        EXPECT_EQ(result.err,
                  std::string("teluv-console: ") + error + " (see teluv-console --help)\n");
        EXPECT_EQ(result.out, "");
    }
}

} // namespace
