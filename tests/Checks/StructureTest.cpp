// Sections, free-text names, suites written twice, fixtures, rows, types, skipped,
// expected-to-fail and disabled cases: one small module each, run through teluv-console as
// a user runs it, compared as whole transcripts and, where the outcome shows there, as the
// JUnit report.
#include "Checks/ModuleFixture.h"
#include "Support/Process.h"
#include "Support/TemporaryDirectory.h"
#include "Support/Transcript.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <regex>
#include <stdlib.h>
#include <string>
#include <vector>

namespace
{

// Runs test modules through the console program as a separate process and compares what comes out
// with stored text. A row of the table below holds the module, the commands to give and the
// expected results. The instantiation at the end makes a test of each row, and the test body
// builds the command line, waits for the result and then reads the report file. Values that vary
// between runs are masked on the actual side, while source locations are filled in on the expected
// side, so both sides must go through their own step before they are compared.
struct ConsoleCase
{
    // Doubles as the parameter's name in the test's full name, so it has to be unique in the table
    // and made of letters, digits and underscores only; a space here would be rejected by
    // GoogleTest.
    const char* title;
    const char* module;
    const char* source; // the module's source, for the <at:marker> locations
    // Given to one console process in this order, so output of an earlier command comes first in
    // the transcript. A path may be the beginning of a name: "test.run Parsing.Reject an" runs the
    // case "Reject an unknown flag, with a message".
    std::vector<std::string> commands;
    // One status for the whole process, not for the last command: the row for ParametersModule.cpp
    // ends with two runs without a failure and still expects 1, because its first run had one.
    int exitStatus;
    // Standard output of all the commands as one text, with <ticks> where a duration was masked
    // and <at:marker> where a location belongs.
    const char* transcript;
    // Left null, the report is still requested from the console but not compared. Rows are filled
    // by position, so a row that expects text on standard error has to give this member first.
    const char* junit = nullptr; // the report with times masked, when it is checked
    // The default is a check too: a row that says nothing here requires standard error to be
    // empty.
    const char* err = "";        // standard error
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ConsoleCase. Without it a failing test would print the row as raw bytes, pointers included.
void PrintTo(const ConsoleCase& test, std::ostream* out)
{
    *out << test.title;
}

// Brings a written report to the form the table can state. It works on its own copy and is meant
// for the actual report only; the expected text already has the masked form.
std::string Masked(std::string report)
{
    // Turns time="0.012" into time="<t>". Only digits and dots match, so a time written in another
    // form, such as a negative one, stays in place and fails the comparison.
    report = std::regex_replace(report, std::regex(R"( time="[0-9.]+")"), R"( time="<t>")");
    // Removed together with the space before it, so the expected reports carry no timestamp
    // attribute at all and the neighbouring attributes stay one space apart.
    report = std::regex_replace(report, std::regex(R"( timestamp="[0-9T:-]+")"), "");
    // Start tags are padded so that their counts can be rewritten in place.
    return std::regex_replace(report, std::regex(R"(" +>)"), R"(">)");
}

const ConsoleCase kCases[] = {
    {"SectionsRunEveryLeafOnceAndNameEachFailure",
     TELUV_CHECKS_SECTIONS_MODULE,
     "modules/SectionsModule.cpp",
     {"test.list", "test.run Sections"},
     1,
     R"(Installed tests:
----------------
Sections.EveryLeafOnce
Sections.FailingLeaves
Sections.FailingSetUp
Sections.FailingAfterSections
Sections.InAFixture
Sections.InARow[0]
Sections.InARow[1]
Sections.InAType[int]
Sections.InAType[long]

Running tests (Sections):
-------------------------
Running: Sections.EveryLeafOnce
set-up
  two flags
    both set
tear-down
set-up
  two flags
    one set
      the other is clear
tear-down
set-up
  two flags
    one set
      it counts one
tear-down
set-up
  no flags
tear-down
Elapsed Time: <ticks> clock ticks.

Running: Sections.FailingLeaves
one set ran
after ran
Elapsed Time: <ticks> clock ticks.
[Given: two flags / When: both set] 1 + 1 == 3 (2 vs 3); <at:both>; function: FailingLeaves
[Given: two flags / When: none set] none set; <at:none>; function: FailingLeaves

Running: Sections.FailingSetUp
Elapsed Time: <ticks> clock ticks.
set-up; <at:setup>; function: FailingSetUp

Running: Sections.FailingAfterSections
leaf 1
leaf 2
Elapsed Time: <ticks> clock ticks.
[first] leaf == 0 (1 vs 0); <at:after>; function: FailingAfterSections
[second] leaf == 0 (2 vs 0); <at:after>; function: FailingAfterSections

Running: Sections.InAFixture
Elapsed Time: <ticks> clock ticks.

Running: Sections.InARow[0]
double 2
negate -1
Elapsed Time: <ticks> clock ticks.

Running: Sections.InARow[1]
double 4
negate -2
Elapsed Time: <ticks> clock ticks.

Running: Sections.InAType[int]
zero 4
Elapsed Time: <ticks> clock ticks.
[one] T(1) == 2 (1 vs 2); <at:typed>; function: InAType

Running: Sections.InAType[long]
zero 8
Elapsed Time: <ticks> clock ticks.
[one] T(1) == 2 (1 vs 2); <at:typed>; function: InAType


Test Summary:
    9 test(s) were run.
    5 test(s) failed.
    Failed tests:
        root.Sections.FailingLeaves
        root.Sections.FailingSetUp
        root.Sections.FailingAfterSections
        root.Sections.InAType[int]
        root.Sections.InAType[long]
)"},

    // Parsing is written twice in the file and named once more by TELUV_IN_SUITE: one suite,
    // in the order of the file.
    {"FreeTextNamesAndSuitesWrittenMoreThanOnce",
     TELUV_CHECKS_NAMES_MODULE,
     "modules/NamesModule.cpp",
     {"test.list", "test.run Parsing.Reject an", "test.run Fresh"},
     1,
     R"(Installed tests:
----------------
A top-level case with spaces
Fresh.Alone
Other.Between
Parsing.Parse a string argument with value
Parsing.Reject an unknown flag, with a message
Parsing.Nested.Grüße: "quoted" text
Parsing.Count the arguments

Running tests (Parsing.Reject an):
----------------------------------
Running: Parsing.Reject an unknown flag, with a message
Elapsed Time: <ticks> clock ticks.
unknown flag; <at:unknown>; function: Reject an unknown flag, with a message


Test Summary:
    1 test(s) were run.
    1 test(s) failed.
    Failed tests:
        root.Parsing.Reject an unknown flag, with a message
Running tests (Fresh):
----------------------
Running: Fresh.Alone
in Fresh
Elapsed Time: <ticks> clock ticks.


Test Summary:
    1 test(s) were run.
    0 test(s) failed.
)",
     R"(<?xml version="1.0" encoding="UTF-8"?>
<testsuites name="teluv-console" tests="2" failures="1" errors="0" skipped="0" time="<t>">
  <testsuite name="Parsing.Reject an" tests="1" failures="1" errors="0" skipped="0" time="<t>">
    <properties>
      <property name="path" value="Parsing.Reject an"/>
      <property name="end" value="finished"/>
    </properties>
    <testcase classname="root.Parsing" name="Reject an unknown flag, with a message" time="<t>">
      <failure type="TestFailure" message="unknown flag; <at:unknown>; function: Reject an unknown flag, with a message">unknown flag; <at:unknown>; function: Reject an unknown flag, with a message</failure>
    </testcase>
  </testsuite>
  <testsuite name="Fresh" tests="1" failures="0" errors="0" skipped="0" time="<t>">
    <properties>
      <property name="path" value="Fresh"/>
      <property name="end" value="finished"/>
    </properties>
    <testcase classname="root.Fresh" name="Alone" time="<t>"/>
  </testsuite>
</testsuites>
)"},

    {"FixturesAreMadeForEveryRunOfABody",
     TELUV_CHECKS_FIXTURES_MODULE,
     "modules/FixturesModule.cpp",
     {"test.run"},
     1,
     R"(Running tests:
--------------
Running: Fixtures.Push
set-up
body
tear-down 2
Elapsed Time: <ticks> clock ticks.

Running: Fixtures.StartsFresh
set-up
tear-down 1
Elapsed Time: <ticks> clock ticks.

Running: Fixtures.FreshPerLeaf
set-up
tear-down 3
set-up
tear-down 2
Elapsed Time: <ticks> clock ticks.

Running: Fixtures.FailingBody
set-up
tear-down 1
Elapsed Time: <ticks> clock ticks.
body failed; <at:body>; function: FailingBody

Running: Fixtures.NeverRuns
Elapsed Time: <ticks> clock ticks.
cannot set up; <at:setup>; function: FailingSetUp


Test Summary:
    5 test(s) were run.
    2 test(s) failed.
    Failed tests:
        root.Fixtures.FailingBody
        root.Fixtures.NeverRuns
)"},

    {"RowsAndTypesAreCasesOfTheirOwn",
     TELUV_CHECKS_PARAMETERS_MODULE,
     "modules/ParametersModule.cpp",
     {"test.list", "test.run Table.Add[2]", "test.run Table.StartsEmpty[std::map<int, int>]",
      "test.run Loose[1]"},
     1,
     R"(Installed tests:
----------------
Loose[0]
Loose[1]
Table.Add[zero]
Table.Add[carry]
Table.Add[2]
Table.Length of text[0]
Table.Length of text[1]
Table.StartsEmpty[std::string]
Table.StartsEmpty[std::vector<int>]
Table.StartsEmpty[std::map<int, int>]
Table.Zero[int]
Table.Zero[unsigned char]
Table.Zero[double]

Running tests (Table.Add[2]):
-----------------------------
Running: Table.Add[2]
Elapsed Time: <ticks> clock ticks.
row.a + row.b == row.total (4 vs 5); <at:add>; function: Add


Test Summary:
    1 test(s) were run.
    1 test(s) failed.
    Failed tests:
        root.Table.Add[2]
Running tests (Table.StartsEmpty[std::map<int, int>]):
------------------------------------------------------
Running: Table.StartsEmpty[std::map<int, int>]
Elapsed Time: <ticks> clock ticks.


Test Summary:
    1 test(s) were run.
    0 test(s) failed.
Running tests (Loose[1]):
-------------------------
Running: Loose[1]
Elapsed Time: <ticks> clock ticks.


Test Summary:
    1 test(s) were run.
    0 test(s) failed.
)"},

    {"SkippedExpectedToFailAndDisabledCases",
     TELUV_CHECKS_OUTCOMES_MODULE,
     "modules/OutcomesModule.cpp",
     {"test.list", "test.run", "test.run Outcomes.Slow"},
     1,
     R"(Installed tests:
----------------
Outcomes.Passes
Outcomes.Skipped
Outcomes.KnownBug
Outcomes.FixedBug
Outcomes.Slow (disabled)
Outcomes.SkippedInALeaf
Outcomes.FailedThenSkipped

Running tests:
--------------
Running: Outcomes.Passes
Elapsed Time: <ticks> clock ticks.

Running: Outcomes.Skipped
Elapsed Time: <ticks> clock ticks.
Skipped: needs a network

Running: Outcomes.KnownBug
Elapsed Time: <ticks> clock ticks.

Running: Outcomes.FixedBug
Elapsed Time: <ticks> clock ticks.
passed, though it is expected to fail; <at:fixed>; function: FixedBug

Running: Outcomes.SkippedInALeaf
ready ran
Elapsed Time: <ticks> clock ticks.
Skipped: Grüße & <not ready>

Running: Outcomes.FailedThenSkipped
Elapsed Time: <ticks> clock ticks.
[failing] a leaf failed; <at:leaf>; function: FailedThenSkipped


Test Summary:
    6 test(s) were run.
    2 test(s) failed.
    2 test(s) skipped.
    Failed tests:
        root.Outcomes.FixedBug
        root.Outcomes.FailedThenSkipped
Running tests (Outcomes.Slow):
------------------------------

Test Summary:
    0 test(s) were run.
    0 test(s) failed.
)",
     R"(<?xml version="1.0" encoding="UTF-8"?>
<testsuites name="teluv-console" tests="6" failures="2" errors="0" skipped="2" time="<t>">
  <testsuite name="all" tests="6" failures="2" errors="0" skipped="2" time="<t>">
    <properties>
      <property name="path" value=""/>
      <property name="end" value="finished"/>
    </properties>
    <testcase classname="root.Outcomes" name="Passes" time="<t>"/>
    <testcase classname="root.Outcomes" name="Skipped" time="<t>">
      <skipped message="needs a network"/>
    </testcase>
    <testcase classname="root.Outcomes" name="KnownBug" time="<t>"/>
    <testcase classname="root.Outcomes" name="FixedBug" time="<t>">
      <failure type="TestFailure" message="passed, though it is expected to fail; <at:fixed>; function: FixedBug">passed, though it is expected to fail; <at:fixed>; function: FixedBug</failure>
    </testcase>
    <testcase classname="root.Outcomes" name="SkippedInALeaf" time="<t>">
      <skipped message="Grüße &amp; &lt;not ready&gt;"/>
    </testcase>
    <testcase classname="root.Outcomes" name="FailedThenSkipped" time="<t>">
      <failure type="TestFailure" message="[failing] a leaf failed; <at:leaf>; function: FailedThenSkipped">[failing] a leaf failed; <at:leaf>; function: FailedThenSkipped</failure>
    </testcase>
  </testsuite>
  <testsuite name="Outcomes.Slow" tests="0" failures="0" errors="0" skipped="0" time="<t>">
    <properties>
      <property name="path" value="Outcomes.Slow"/>
      <property name="end" value="finished"/>
    </properties>
  </testsuite>
</testsuites>
)",
     // A disabled case never runs, so a path naming it alone selects nothing to run.
     "teluv-console: warning: 'test.run Outcomes.Slow' selects no test; the closest installed "
     "paths: Outcomes, Outcomes.Passes, Outcomes.Skipped\n"},
};

// GoogleTest makes a new fixture object for each row, so every row gets a temporary directory
// object of its own and no report is shared between rows.
class Structure : public ::testing::TestWithParam<ConsoleCase>
{
protected:
    // Has to be declared before mDirectory: members are initialised in the order of declaration,
    // and the reference below is taken from this object.
    TeluvTesting::TemporaryDirectory mTemporary{"structure"};
    const std::string& mDirectory = mTemporary.Path();
};

// The checks are expectations rather than assertions, so when the transcript differs, standard
// error, the exit status and the report are still compared and help to explain it.
TEST_P(Structure, ThroughTheConsole)
{
    const ConsoleCase& test = GetParam();
    const std::string report = mDirectory + "/report.xml";
    std::vector<std::string> arguments{"--module", test.module, "--junit", report};
    // Each command gets a -c of its own and stays a single argument despite its spaces. The
    // NamesModule.cpp row, with three commands, ends up with 4 + 3 * 2 = 10 arguments.
    for (const std::string& command : test.commands)
    {
        arguments.insert(arguments.end(), {"-c", command});
    }
    // The report can be read only after this call, when the process has ended and its exit status
    // is known.
    const TeluvTesting::ProcessResult result = TeluvTesting::RunProcess(TELUV_CONSOLE, arguments);

    // The two sides meet in the middle: the real tick counts become <ticks>, and the <at:marker>
    // places in the stored text become locations in the module's source.
    EXPECT_EQ(TeluvTesting::WithTicksMasked(result.out),
              TeluvChecksTesting::WithLocations(test.source, test.transcript));
    // Compared as written, without masks or locations, so expected error text cannot use <ticks>
    // or <at:marker>.
    EXPECT_EQ(result.err, test.err);
    EXPECT_EQ(result.exitStatus, test.exitStatus);
    if (test.junit != nullptr)
    {
        // If the console wrote no report, the stream fails to open and the text read below is
        // empty, which then fails the comparison instead of passing unnoticed.
        std::ifstream file(report);
        // Stream buffer iterators keep every space and line break, which formatted reading would
        // skip; the empty braces stand for the end of the stream.
        const std::string written{std::istreambuf_iterator<char>(file), {}};
        EXPECT_EQ(Masked(written), TeluvChecksTesting::WithLocations(test.source, test.junit));
    }
}

// Names each test after its row instead of its index, as in
// Modules/Structure.ThroughTheConsole/FixturesAreMadeForEveryRunOfABody, so a filter that picks
// one row keeps working when rows are added or moved.
INSTANTIATE_TEST_SUITE_P(Modules, Structure, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.title); });

} // namespace
