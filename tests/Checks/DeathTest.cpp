// Death checks in every run mode: through the driver, and through the console in process,
// with workers (--jobs) and with a worker per case (--isolate). The statement runs in a
// forked child each time; verdicts and messages are the same in all of them.
#include "Checks/ModuleFixture.h"
#include "Support/Process.h"
#include "Support/Transcript.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace
{

const char* const kSource = "modules/DeathModule.cpp";

// The run of suite Death, as each mode writes it.
const char* const kRun = R"(Running tests (Death):
----------------------
Running: Death.Passes
Elapsed Time: <ticks> clock ticks.

Running: Death.Fails
Elapsed Time: <ticks> clock ticks.
gTouched = 2 exits with 0 (returned); <at:returned>; function: Fails
    message: returned
throw std::runtime_error("no") exits with 0 (threw an exception); <at:threw>; function: Fails
std::exit(1) is killed by SIGABRT (exited with 1); <at:exited>; function: Fails
std::raise(SIGTERM) exits with 0 (killed by signal 15 (Terminated)); <at:killed>; function: Fails
DiskFull() dies with standard error Contains("no input") (exited with 4; standard error "disk full\n"); <at:errors>; function: Fails
_exit(0) dies with standard error "" (exited with 0; standard error ""); <at:lived>; function: Fails


Test Summary:
    2 test(s) were run.
    1 test(s) failed.
    Failed tests:
        root.Death.Fails
)";

class Death : public TeluvChecksTesting::ModuleTest
{
protected:
    Death() : ModuleTest(TELUV_CHECKS_DEATH_MODULE, kSource) {}
};

TEST_F(Death, EachStatementDiesInAChildOfTheDriversProcess)
{
    EXPECT_EQ(Run(u"Death"), Expected(kRun));
}

struct Mode
{
    const char* name;
    std::vector<std::string> options;
};

// GoogleTest would otherwise print the mode byte by byte.
void PrintTo(const Mode& mode, std::ostream* out)
{
    *out << mode.name;
}

class DeathThroughTheConsole : public ::testing::TestWithParam<Mode>
{
};

// In process, a child that calls exit() runs the console's exit handler too: it must not
// take the child's exit for the end of the run.
TEST_P(DeathThroughTheConsole, GivesTheVerdictsOfTheDriver)
{
    std::vector<std::string> arguments{"--module", TELUV_CHECKS_DEATH_MODULE};
    arguments.insert(arguments.end(), GetParam().options.begin(), GetParam().options.end());
    arguments.insert(arguments.end(), {"-c", "test.run Death"});
    const TeluvTesting::ProcessResult result = TeluvTesting::RunProcess(TELUV_CONSOLE, arguments);
    EXPECT_EQ(TeluvTesting::WithTicksMasked(result.out),
              TeluvChecksTesting::WithLocations(kSource, kRun));
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exitStatus, 1);
}

INSTANTIATE_TEST_SUITE_P(Modes, DeathThroughTheConsole,
                         ::testing::Values(Mode{"InProcess", {}}, Mode{"Jobs", {"--jobs", "2"}},
                                           Mode{"Isolated", {"--isolate"}}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
