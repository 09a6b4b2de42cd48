// What the console tells of where cases are declared and how they are tagged, read back by
// the consumers: the JSON listing and the JSON report checked against their schemas, the
// JUnit report parsed as XML; the file and line each gives are those of the module's
// declarations, found by their markers in its source.
#include "Support/Process.h"
#include "Support/SourceMarkers.h"
#include "Support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace
{

using TeluvTesting::ProcessResult;
using TeluvTesting::RunProcess;
using TeluvTesting::TemporaryDirectory;

const std::string kConsole = TELUV_CONSOLE;
const std::string kModule = TELUV_TAGS_MODULE;
const std::string kReader = std::string(TELUV_FORMATS_CONSUMERS) + "/read_report.py";

struct Declared
{
    const char* path; // below root.Tags, or the top-level "Top"
    const char* marker;
    const char* tags; // comma-joined, "-" for none
    bool disabled = false;
};

// The declarations of the tags module (tests/Checks/modules/TagsModule.cpp).
const Declared kDeclared[] = {
    {"Tags.Plain", "plain", "-"},
    {"Tags.Slow", "slow", "slow"},
    {"Tags.Free text", "free", "slow,net"},
    {"Tags.Known", "known", "bug"},
    {"Tags.Off", "off", "slow", true},
    {"Tags.Counted", "counted", "fixture"},
    {"Tags.Rows[0]", "rows", "rows,slow"},
    {"Tags.Rows[1]", "rows", "rows,slow"},
    {"Tags.Typed[int]", "typed", "typed"},
    {"Tags.Typed[std::string]", "typed", "typed"},
    {"Tags.After", "after", "net"},
    {"Tags.Before", "before", "net"},
    {"Tags.Parked", "parked", "fixture", true},
    {"Tags.Listed[0]", "listed", "rows"},
    {"Tags.Failing[long]", "failing", "typed"},
    {"Top", "top", "!mayfail,a b,Grüße"},
};

std::string Where(const Declared& declared)
{
    const int line = TeluvTesting::MarkerLine(TELUV_TAGS_MODULE_SOURCE, declared.marker);
    return "modules/TagsModule.cpp:" + std::to_string(line);
}

// The lines of `text` that start with `word` and a space.
std::vector<std::string> Facts(const std::string& text, const std::string& word)
{
    std::vector<std::string> found;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
    {
        if (line.compare(0, word.size() + 1, word + " ") == 0)
        {
            found.push_back(line);
        }
    }
    return found;
}

std::string Read(const std::vector<std::string>& arguments)
{
    std::vector<std::string> all{kReader};
    all.insert(all.end(), arguments.begin(), arguments.end());
    const ProcessResult read = RunProcess(TELUV_PYTHON, all);
    EXPECT_EQ(read.exitStatus, 0) << "the reader refused it:\n" << read.err;
    return read.out;
}

ProcessResult Console(std::vector<std::string> arguments)
{
    arguments.insert(arguments.begin(), {"--module", kModule});
    return RunProcess(kConsole, arguments);
}

// What a listing gives the cases that `keep` keeps, in tree order.
template <class Keep>
std::vector<std::string> ListedCases(Keep keep)
{
    std::vector<std::string> lines;
    for (const Declared& declared : kDeclared)
    {
        if (keep(declared))
        {
            lines.push_back(std::string("case root.") + declared.path + " " + Where(declared) +
                            " " + declared.tags + (declared.disabled ? " disabled" : " enabled"));
        }
    }
    return lines;
}

TEST(JsonListing, GivesEveryCaseWhereItIsDeclaredWithItsTags)
{
    TemporaryDirectory directory("listing");
    const ProcessResult listed = Console({"-c", "test.list --format json"});
    ASSERT_EQ(listed.exitStatus, 0) << listed.err;
    const std::string file = directory / "listing.json";
    {
        std::ofstream(file) << listed.out;
    }
    const std::string read = Read({"listing", file, TELUV_LISTING_SCHEMA});
    EXPECT_EQ(Facts(read, "listing"), std::vector<std::string>{"listing \"\" 16"});
    EXPECT_EQ(Facts(read, "case"), ListedCases([](const Declared&) { return true; }));
}

// --list-format json makes every test.list line JSON; the filter and the path narrow it as
// they narrow the text listing.
TEST(JsonListing, KeepsWhatThePathAndTheFilterKeep)
{
    struct Narrowed
    {
        std::vector<std::string> options;
        std::string command;
        bool (*keep)(const Declared&);
    };
    const Narrowed table[] = {
        {{"--list-format", "json"}, "test.list Tags.R",
         [](const Declared& d) { return std::string(d.path).rfind("Tags.R", 0) == 0; }},
        {{"--list-format=json", "--filter", "[net],-[slow]"}, "test.list",
         [](const Declared& d) { return std::string(d.tags) == "net"; }},
        {{"--list-format", "json", "--filter", "Tags.*,[fixture]"}, "test.list",
         [](const Declared& d) { return std::string(d.tags) == "fixture"; }},
        {{"--list-format", "json", "--filter", "[typed]"}, "test.list --format text", nullptr},
    };
    TemporaryDirectory directory("listing");
    for (const Narrowed& narrowed : table)
    {
        std::vector<std::string> arguments = narrowed.options;
        arguments.insert(arguments.end(), {"-c", narrowed.command});
        const ProcessResult listed = Console(arguments);
        ASSERT_EQ(listed.exitStatus, 0) << narrowed.command << listed.err;
        if (narrowed.keep == nullptr)
        {
            // A line's own --format wins over --list-format.
            EXPECT_EQ(listed.out, "Installed tests:\n----------------\nTags.Typed[int] [typed]\n"
                                  "Tags.Typed[std::string] [typed]\nTags.Failing[long] [typed]\n\n");
            continue;
        }
        const std::string file = directory / "listing.json";
        {
            std::ofstream(file) << listed.out;
        }
        const std::string read = Read({"listing", file, TELUV_LISTING_SCHEMA});
        EXPECT_EQ(Facts(read, "case"), ListedCases(narrowed.keep)) << narrowed.command;
    }
}

TEST(JsonListing, RefusesAFormatItDoesNotKnow)
{
    const ProcessResult line = Console({"-c", "test.list --format xml"});
    EXPECT_EQ(line.exitStatus, 2);
    EXPECT_EQ(line.err, "teluv-console: test.list failed: test.list --format takes text or "
                        "json, not 'xml'\n");
    const ProcessResult option = Console({"--list-format", "yaml", "-c", "test.list"});
    EXPECT_EQ(option.exitStatus, 2);
    EXPECT_NE(option.err.find("--list-format takes text or json, not 'yaml'"), std::string::npos)
        << option.err;
}

// The reports of a run in this process and of a supervised one give each case the file and
// line of its declaration (a failure message names another line: the check's) and its tags.
class DeclaredReports : public testing::TestWithParam<const char*>
{
};

TEST_P(DeclaredReports, GiveEachCaseItsDeclarationAndTags)
{
    TemporaryDirectory directory("reports");
    std::vector<std::string> arguments{"--report", "json:" + (directory / "report.json"),
                                       "--junit", directory / "junit.xml", "-c", "test.run"};
    if (std::string(GetParam()) == "supervised")
    {
        arguments.insert(arguments.end(), {"--jobs", "2"});
    }
    const ProcessResult run = Console(arguments);
    ASSERT_EQ(run.exitStatus, 0) << run.out << run.err;

    std::vector<std::string> at;
    std::vector<std::string> tagged;
    for (const Declared& declared : kDeclared)
    {
        if (declared.disabled)
        {
            continue; // never runs, in no report
        }
        const std::string path = std::string("root.") + declared.path;
        at.push_back("at " + path + " " + Where(declared));
        if (std::string(declared.tags) != "-")
        {
            tagged.push_back("tags " + path + " " + declared.tags);
        }
    }
    const std::string json = Read({"json", directory / "report.json", TELUV_REPORT_SCHEMA});
    EXPECT_EQ(Facts(json, "at"), at) << json;
    EXPECT_EQ(Facts(json, "tags"), tagged) << json;
    const std::string xml = Read({"junit", directory / "junit.xml"});
    EXPECT_EQ(Facts(xml, "tags"), tagged) << xml;
}

// The run keeps what the tag filter keeps, in this process and handed to workers.
TEST_P(DeclaredReports, RunTheCasesATagFilterKeeps)
{
    TemporaryDirectory directory("reports");
    std::vector<std::string> arguments{"--report", "json:" + (directory / "report.json"),
                                       "--filter", "[typed],[bug]", "--filter", "-Tags.Known",
                                       "-c", "test.run"};
    if (std::string(GetParam()) == "supervised")
    {
        arguments.insert(arguments.end(), {"--jobs", "2"});
    }
    const ProcessResult run = Console(arguments);
    ASSERT_EQ(run.exitStatus, 0) << run.out << run.err;
    const std::string json = Read({"json", directory / "report.json", TELUV_REPORT_SCHEMA});
    EXPECT_EQ(Facts(json, "case"),
              (std::vector<std::string>{"case root.Tags.Typed[int] passed 1",
                                        "case root.Tags.Typed[std::string] passed 1",
                                        "case root.Tags.Failing[long] passed 1"}))
        << json;
}

INSTANTIATE_TEST_SUITE_P(Runs, DeclaredReports, testing::Values("inProcess", "supervised"),
                         [](const testing::TestParamInfo<const char*>& info)
                         { return std::string(info.param); });

} // namespace
