// A report never overwrites what the console reads nor another report: --junit naming a
// module or the library, under any spelling of its path, ends the console with status 2
// before anything is loaded or written, and the file stays as it was.
#include "report/ReportPaths.h"
#include "Support/Process.h"
#include "Support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace
{

using TeluvConsole::NamedFile;
using TeluvConsole::SameFileConflict;

std::string Contents(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

// The module and the library are copies in the test's directory, so that a report that
// did overwrite one spoils nothing else.
class InputIsOutput : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::filesystem::copy_file(TELUV_SAMPLE_MODULE, mModule);
        std::filesystem::copy_file(TELUV_LIBRARY, mLibrary);
        std::filesystem::create_directory(mTemporary / "sub");
    }

    // Runs the console with --junit `report` and checks that it refused before writing.
    void ExpectRefused(const std::string& report, const std::string& named)
    {
        const std::string module = Contents(mModule);
        const std::string library = Contents(mLibrary);
        const TeluvTesting::ProcessResult result =
            TeluvTesting::RunProcess(TELUV_CONSOLE, {"--junit", report, "--library", mLibrary,
                                                     "--module", mModule, "-c", "test.run"});
        EXPECT_EQ(result.exitStatus, 2);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, "teluv-console: --junit '" + report + "' is the same file as " +
                                  named + ", which the console reads; nothing was written\n");
        EXPECT_TRUE(Contents(mModule) == module);
        EXPECT_TRUE(Contents(mLibrary) == library);
    }

    TeluvTesting::TemporaryDirectory mTemporary{"input-output"};
    const std::string mModule = mTemporary / "libsample.so";
    const std::string mLibrary = mTemporary / "libunit.so";
};

TEST_F(InputIsOutput, TheModuleUnderAnyNameIsRefused)
{
    const std::string named = "--module '" + mModule + "'";
    ExpectRefused(mModule, named);
    ExpectRefused(mTemporary / "sub/../libsample.so", named);
    ASSERT_EQ(::symlink(mModule.c_str(), (mTemporary / "link.so").c_str()), 0);
    ExpectRefused(mTemporary / "link.so", named);
    ASSERT_EQ(::link(mModule.c_str(), (mTemporary / "hard.so").c_str()), 0);
    ExpectRefused(mTemporary / "hard.so", named);
}

TEST_F(InputIsOutput, TheLibraryIsRefused)
{
    ExpectRefused(mLibrary, "--library '" + mLibrary + "'");
}

TEST_F(InputIsOutput, AReportBesideTheInputsIsWritten)
{
    const std::string report = mTemporary / "report.xml";
    const TeluvTesting::ProcessResult result = TeluvTesting::RunProcess(
        TELUV_CONSOLE, {"--junit", report, "--library", mLibrary, "--module", mModule, "-c",
                        "test.run Sample.Math.Add"});
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_NE(Contents(report).find("<testsuites"), std::string::npos);
}

// Outputs among themselves, as the rule sees them: one file named twice, also before it
// exists, is refused; two files are not.
struct PathsRow
{
    const char* name;
    std::vector<std::string> outputs; // relative to the test's directory
    std::string conflict;             // "" for none
};

void PrintTo(const PathsRow& row, std::ostream* out)
{
    *out << row.name;
}

class OutputPaths : public ::testing::TestWithParam<PathsRow>
{
};

TEST_P(OutputPaths, TwoReportsInOneFileAreRefused)
{
    TeluvTesting::TemporaryDirectory directory("output-paths");
    std::filesystem::create_directory(directory / "d");
    std::ofstream(directory / "exists.xml") << "old";
    std::vector<NamedFile> outputs;
    for (const std::string& output : GetParam().outputs)
    {
        outputs.push_back({"--report", directory / output});
    }
    std::string expected = GetParam().conflict;
    for (std::size_t at = expected.find('@'); at != std::string::npos; at = expected.find('@'))
    {
        expected.replace(at, 1, directory.Path());
    }
    EXPECT_EQ(SameFileConflict(outputs, {}), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, OutputPaths,
    ::testing::Values(
        PathsRow{"TwoFiles", {"a.xml", "d/a.xml"}, ""},
        PathsRow{"OneFileYetToBeMade",
                 {"a.xml", "d/../a.xml"},
                 "--report '@/d/../a.xml' is the same file as --report '@/a.xml', which it "
                 "writes too; nothing was written"},
        PathsRow{"OneFileThatExists",
                 {"exists.xml", "d/x.xml", "./exists.xml"},
                 "--report '@/./exists.xml' is the same file as --report '@/exists.xml', which "
                 "it writes too; nothing was written"}),
    [](const ::testing::TestParamInfo<PathsRow>& info) { return info.param.name; });

} // namespace
