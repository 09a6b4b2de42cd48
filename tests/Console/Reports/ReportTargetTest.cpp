// --junit PATH for every kind of target: a regular file or nothing is replaced through a
// rename, a symbolic link is followed, a FIFO and standard output are written in place, a
// read-only directory makes an existing file be written in place.
#include "ReportSummary.h"
#include "Support/Process.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{

using TeluvReportsTesting::Outline;
using TeluvTesting::ProcessResult;
using TeluvTesting::RunProcess;
namespace fs = std::filesystem;

// What the two test.run commands of Console() must leave in any target: one suite for each, with 3
// + 1 tests in the root's count. The failed Div is also why the tests expect exit status 1 from a
// report that was written well.
const std::string kSampleOutline =
    "testsuites tests=4 failures=1 errors=0\n"
    "  testsuite Sample end=finished tests=3 failures=1 errors=0\n"
    "    root.Sample.Math.Add\n"
    "    root.Sample.Math.Div | failure TestFailure: b != 0; file: SampleTests; line: 42; "
    "function: Div\n"
    "    root.Sample.Text.Upper\n"
    "  testsuite Loose end=finished tests=1 failures=0 errors=0\n"
    "    root.Loose\n";

// Runs the real console as a process against targets in a fresh directory, then checks the file
// system as well as the report.
class ReportTarget : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/teluv-target-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        mDirectory = pattern;
    }
    // A directory left at mode 0555 would not let its entries be removed, so the write permission
    // comes back first, on the test's directory and then on what lies directly in it.
    void TearDown() override
    {
        ::chmod(mDirectory.c_str(), 0700);
        for (const auto& entry : fs::directory_iterator(mDirectory))
        {
            ::chmod(entry.path().c_str(), 0700);
        }
        fs::remove_all(mDirectory);
    }

    // As root, permissions would not bind: the console then runs without the capability
    // that overrides them.
    static ProcessResult Console(const std::string& junit, bool bound = false)
    {
        // Two runs in one invocation, so the report has to collect both suites before it is
        // complete.
        std::vector<std::string> arguments = {"--junit", junit, "--module", TELUV_SAMPLE_MODULE,
                                              "-c", "test.run Sample", "-c", "test.run Loose"};
        // Any other user is already held by the file modes and starts the console directly.
        if (bound && ::geteuid() == 0)
        {
            // The new arguments go in front, giving setpriv its options, "--", the console's path
            // and then the console's own arguments. Capabilities dropped from the bounding set are
            // not regained when root executes the console.
            arguments.insert(arguments.begin(),
                             {"--bounding-set", "-dac_override,-dac_read_search", "--",
                              TELUV_CONSOLE});
            return RunProcess("/usr/bin/setpriv", arguments);
        }
        return RunProcess(TELUV_CONSOLE, arguments);
    }

    std::string Path(const std::string& name) const { return mDirectory + "/" + name; }

    // The names in a directory, which show whether a temporary file was left beside the report.
    std::vector<std::string> Entries(const std::string& directory) const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(directory))
        {
            names.push_back(entry.path().filename().string());
        }
        // The order of directory iteration is unspecified, so the names are sorted to be
        // comparable with a fixed list.
        std::sort(names.begin(), names.end());
        return names;
    }

    // Uses lstat, so a symbolic link gives its own number and not its target's. A path that cannot
    // be examined gives 0.
    static ino_t Inode(const std::string& path)
    {
        struct stat status = {};
        return ::lstat(path.c_str(), &status) == 0 ? status.st_ino : 0;
    }

    std::string mDirectory;
};

TEST_F(ReportTarget, ARegularFileIsReplacedAndAMissingOneCreated)
{
    std::ofstream(Path("old.xml")) << "left by an earlier invocation";
    const ino_t before = Inode(Path("old.xml"));
    for (const char* name : {"old.xml", "new.xml"})
    {
        SCOPED_TRACE(name);
        const ProcessResult result = Console(Path(name));
        EXPECT_EQ(result.exitStatus, 1);
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(Outline(Path(name)), kSampleOutline);
    }
    // A file written in place would keep its inode. A new one made beside it and renamed over it
    // has another number, as both exist until the rename.
    EXPECT_NE(Inode(Path("old.xml")), before);
    // Only the two reports are there: no temporary file survives a successful run.
    EXPECT_EQ(Entries(mDirectory), (std::vector<std::string>{"new.xml", "old.xml"}));
}

TEST_F(ReportTarget, ASymbolicLinkIsFollowedAndStays)
{
    fs::create_directory(Path("out"));
    std::ofstream(Path("out/real.xml")) << "old";
    // A relative target is resolved from the link's own directory, not from the console's working
    // directory. The second link has an absolute target that does not exist yet.
    fs::create_symlink("out/real.xml", Path("link.xml"));
    fs::create_symlink(Path("out/dangling.xml"), Path("dangling.xml"));
    for (const char* link : {"link.xml", "dangling.xml"})
    {
        SCOPED_TRACE(link);
        const ProcessResult result = Console(Path(link));
        EXPECT_EQ(result.exitStatus, 1);
        EXPECT_EQ(result.err, "");
        // A rename onto the link's own path would have put a regular file here.
        EXPECT_TRUE(fs::is_symlink(Path(link)));
        EXPECT_EQ(Outline(Path(link)), kSampleOutline);
    }
    // The dangling link's target was created where the link points, and nothing else was left in
    // that directory.
    EXPECT_EQ(Entries(Path("out")), (std::vector<std::string>{"dangling.xml", "real.xml"}));
}

TEST_F(ReportTarget, AFifoIsWrittenOnceWholeAndStaysAFifo)
{
    const std::string fifo = Path("report.fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    ProcessResult result;
    // Opening a FIFO to write blocks until there is a reader, so the console runs while another
    // thread reads.
    const std::string received =
        TeluvReportsTesting::ReadFifoDuring(fifo, [&] { result = Console(fifo); });
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.err, "");
    struct stat status = {};
    ASSERT_EQ(::lstat(fifo.c_str(), &status), 0);
    EXPECT_TRUE(S_ISFIFO(status.st_mode));
    // The parser needs a file it can open by path. Had the report been written more than once, the
    // bytes would hold several documents one after another and would not parse.
    std::ofstream(Path("received.xml"), std::ios::binary) << received;
    EXPECT_EQ(Outline(Path("received.xml")), kSampleOutline);
}

TEST_F(ReportTarget, StandardOutputGetsTheReportAfterTheTranscript)
{
    const ProcessResult result = Console("/dev/stdout");
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.err, "");
    // The transcript comes first on the same stream, so the report is cut out from its XML
    // declaration. It runs to the end of the output: any text after the root element would make
    // the parser fail.
    const std::size_t start = result.out.find("<?xml");
    ASSERT_NE(start, std::string::npos);
    // Searching backwards from position 0 can only match there, which makes this a test of how the
    // output starts.
    EXPECT_EQ(result.out.rfind("Running tests (Sample):", 0), 0u);
    std::ofstream(Path("stdout.xml"), std::ios::binary) << result.out.substr(start);
    EXPECT_EQ(Outline(Path("stdout.xml")), kSampleOutline);
}

TEST_F(ReportTarget, AReadOnlyDirectoryGetsAnExistingFileWrittenInPlace)
{
    fs::create_directory(Path("locked"));
    std::ofstream(Path("locked/report.xml")) << "old content, longer than nothing at all";
    ::chmod(Path("locked/report.xml").c_str(), 0666);
    ::chmod(Path("locked").c_str(), 0555);
    // Taken after the modes are set and before the console runs, to be compared with the number
    // afterwards.
    const ino_t before = Inode(Path("locked/report.xml"));

    const ProcessResult written = Console(Path("locked/report.xml"), true);
    EXPECT_EQ(written.exitStatus, 1);
    EXPECT_EQ(written.err, "");
    // The directory's mode 0555 allows no new entry and no rename, so the report went into the
    // existing file, whose mode 0666 permits it.
    EXPECT_EQ(Inode(Path("locked/report.xml")), before);
    EXPECT_EQ(Outline(Path("locked/report.xml")), kSampleOutline);

    // A file that is not there cannot be made there.
    const ProcessResult refused = Console(Path("locked/missing.xml"), true);
    EXPECT_EQ(refused.exitStatus, 3);
    EXPECT_EQ(refused.err, "teluv-console: cannot write the JUnit report '" +
                               Path("locked/missing.xml") + "': Permission denied\n");
    // Not even a heading was printed: the console found out that it could not write the report
    // before it ran a test.
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(Entries(Path("locked")), std::vector<std::string>{"report.xml"});
}

} // namespace
