// --break: under a debugger a failed check stops the console at it, once; without one
// the run is unchanged but for a warning.
#include "Support/Process.h"
#include "Support/Transcript.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{

using TeluvTesting::ProcessResult;
using TeluvTesting::RunProcess;
using TeluvTesting::RunProcessWithEnvironment;
using TeluvTesting::WithTicksMasked;
using Arguments = std::vector<std::string>;

constexpr const char* kDebugger = "/usr/bin/gdb";
const std::string kModuleSource = TELUV_SOURCE_DIR "/tests/modules/ConsoleBreakModule.cpp";

// "ConsoleBreakModule.cpp:N" for the line of the module's source that holds `mark`.
std::string PlaceOf(const std::string& mark)
{
    // The source is read at run time so that the expected line number follows edits to the module.
    // Lines count from 1 and the first one holding the mark wins, so a mark must not appear
    // earlier in the file.
    std::ifstream source(kModuleSource);
    std::string line;
    for (int number = 1; std::getline(source, line); ++number)
    {
        if (line.find(mark) != std::string::npos)
        {
            return "ConsoleBreakModule.cpp:" + std::to_string(number);
        }
    }
    // The failure is recorded without ending the test, and the "?" returned then matches no real
    // place in the output.
    ADD_FAILURE() << "no '" << mark << "' in " << kModuleSource;
    return "?";
}

std::size_t Count(const std::string& text, const std::string& part)
{
    std::size_t count = 0;
    // The search resumes one character after each match, so overlapping matches count too: "aa" is
    // found twice in "aaa".
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
    {
        ++count;
    }
    return count;
}

// The console run by the debugger in batch mode: it runs the program, and at each stop
// shows the stack and continues, `stops` times.
ProcessResult UnderDebugger(const std::string& path, int stops)
{
    // -nx leaves out the user's start-up files, which could change the output, and -batch ends the
    // debugger after its last command.
    Arguments arguments{"-nx", "-batch", "-ex", "run"};
    for (int stop = 0; stop < stops; ++stop)
    {
        // The commands run in order, each continue blocking until the next stop or the exit, so
        // one pair is needed for each stop.
        arguments.insert(arguments.end(), {"-ex", "bt", "-ex", "continue"});
    }
    // --args comes last because everything after the program's name belongs to the console and not
    // to the debugger.
    arguments.insert(arguments.end(), {"--args", TELUV_CONSOLE, "--break", "--module",
                                       TELUV_BREAK_MODULE, "-c", "test.run " + path});
    // The leak check at exit cannot run in a traced process.
    return RunProcessWithEnvironment(kDebugger, arguments, {"ASAN_OPTIONS=detect_leaks=0"});
}

class UnderTheDebugger : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A skip in SetUp keeps the test body from running, so machines without the debugger
        // report a skip and not a failure.
        if (::access(kDebugger, X_OK) != 0)
        {
            GTEST_SKIP() << "no debugger at " << kDebugger;
        }
    }
};

TEST_F(UnderTheDebugger, AFailedCheckStopsItOnceWithItsLineOnTheStack)
{
    const ProcessResult result = UnderDebugger("Break.Fails", 1);
    EXPECT_EQ(Count(result.out, "received signal SIGTRAP"), 1u) << result.out;
    const std::string place = PlaceOf("// fails here");
    EXPECT_NE(result.out.find(place), std::string::npos) << result.out;
    // The message gives the full path, so the module's directory, up to and including its last
    // slash, is put in front of the file name and line from PlaceOf.
    EXPECT_NE(result.err.find("teluv-console: --break: the check at " + kModuleSource.substr(
                                  0, kModuleSource.rfind('/') + 1) +
                              place + " failed; 'bt' shows its frame"),
              std::string::npos)
        << result.err;
    // Continued, the case fails as it would have.
    EXPECT_NE(result.out.find("1 test(s) failed."), std::string::npos) << result.out;
    // The debugger prints exit codes in octal with at least two digits, so a status of 1 reads 01.
    EXPECT_NE(result.out.find("exited with code 01"), std::string::npos) << result.out;
}

TEST_F(UnderTheDebugger, EachFailedSectionStopsItAndTheCasesSumDoesNot)
{
    // Three rounds are given for two expected stops. If the case's sum stopped the run as well,
    // that stop would be counted and the console could still go on to its exit.
    const ProcessResult result = UnderDebugger("Break.SectionsFail", 3);
    EXPECT_EQ(Count(result.out, "received signal SIGTRAP"), 2u) << result.out;
    const std::string first = PlaceOf("// first section fails here");
    const std::string second = PlaceOf("// second section fails here");
    // The positions in the error output show the order: the first section's message must come
    // before the second's.
    EXPECT_LT(result.err.find(first + " failed"), result.err.find(second + " failed"))
        << result.err;
    EXPECT_NE(result.out.find("exited with code 01"), std::string::npos) << result.out;
}

// This needs no debugger, so it stays outside the fixture and runs on every machine.
TEST(BreakOnFailure, WithoutADebuggerTheRunIsUnchangedButForOneWarning)
{
    const Arguments run{"--module", TELUV_BREAK_MODULE, "-c", "test.run Break"};
    const ProcessResult plain = RunProcess(TELUV_CONSOLE, run);
    Arguments withBreak{"--break"};
    // Both runs share the same arguments after --break, so that option is the only difference
    // between them.
    withBreak.insert(withBreak.end(), run.begin(), run.end());
    const ProcessResult broken = RunProcess(TELUV_CONSOLE, withBreak);
    // Elapsed ticks vary from run to run and are masked, which leaves the rest to be compared
    // exactly.
    EXPECT_EQ(WithTicksMasked(broken.out), WithTicksMasked(plain.out));
    EXPECT_EQ(broken.exitStatus, plain.exitStatus);
    EXPECT_EQ(plain.err, "");
    EXPECT_EQ(broken.err, "teluv-console: warning: --break: no debugger is attached to this "
                          "process; failed checks go on as without --break\n");

    // With --jobs the cases run supervised, and the message about --break is a different one.
    withBreak.insert(withBreak.begin(), {"--jobs", "2"});
    EXPECT_NE(RunProcess(TELUV_CONSOLE, withBreak).err.find("supervised runs ignore it"),
              std::string::npos);
}

} // namespace
