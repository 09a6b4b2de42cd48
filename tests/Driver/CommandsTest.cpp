/*
 * Drives the test.list and test.run commands through the console's command registry, from their
 * registration to their withdrawal. Each test begins with a fresh Initialize, adds cases to the
 * shared driver instance, and executes command lines whose output goes to a string stream. That
 * text is then compared, with ticks masked where a run may print them. Terminate closes every test
 * and takes both the commands and the tree with it.
 */
#include <Teluv/UnitTesting.h>

#include "Driver/ModuleStatics.h"
#include "Support/TestCases.h"
#include "Support/Transcript.h"

#include <kestova/console/CommandRegistry.h>
#include <kestova/oUTF16StringStream.h>

#include <gtest/gtest.h>

namespace Teluv
{
namespace
{

using kestova::console::CommandRegistry;
using TeluvTesting::Case;
using TeluvTesting::Readable;
using TeluvTesting::Suite;
using TeluvTesting::WithTicksMasked;

class CommandsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Clears any driver or commands left by an earlier test in the same process, so that
        // Initialize starts from nothing.
        UnitTesting::Terminate();
        UnitTesting::Initialize();
    }
    void TearDown() override { UnitTesting::Terminate(); }

    // The parameter hides the member of the same name, so a test may pass a stream of its own. The
    // result is everything the stream holds, which is why a stream used again is cleared first. A
    // failed outcome check does not stop the test.
    std::string Execute(const char16_t* line, kestova::oUTF16StringStream& out)
    {
        EXPECT_EQ(CommandRegistry::Execute(line, out), CommandRegistry::Outcome::Executed);
        return WithTicksMasked(out.View());
    }

    kestova::oUTF16StringStream out;
};

TEST_F(CommandsTest, InitializeOffersBothCommandsWithTheirHelpTexts)
{
    std::vector<std::string> commands;
    for (const CommandRegistry::Entry& entry : CommandRegistry::Commands())
    {
        commands.push_back(Readable(entry.name) + " | " + Readable(entry.help));
    }
    // The whole list is compared, so a further command, or the same two in another order, fails
    // here.
    EXPECT_EQ(commands,
              (std::vector<std::string>{
                  "test.list | test.list <test path> - lists all registered tests starting at "
                  "the specified path.",
                  "test.run | test.run <test path> - runs the test and all sub tests at the "
                  "specified path."}));
    EXPECT_EQ(PathSeparator, u".");
}

TEST_F(CommandsTest, TheWholeArgumentTextIsTheTargetPath)
{
    TestDriver::Instance()->AddTest(Suite("Math", {new Case("Add")}));
    TestDriver::Instance()->AddTest(Suite("Io", {new Case("Read")}));
    EXPECT_EQ(Execute(u"test.list", out),
              "Installed tests:\n----------------\nMath.Add\nIo.Read\n\n");
    out.Clear();
    EXPECT_EQ(Execute(u"test.list Io", out),
              "Installed tests (Io):\n---------------------\nIo.Read\n\n");
    out.Clear();
    // One space ends the command name and the second belongs to the path. " Io" matches nothing,
    // and the heading shows it with 22 dashes, one more than for "Io".
    EXPECT_EQ(Execute(u"test.list  Io", out), "Installed tests ( Io):\n----------------------\n\n");
}

TEST_F(CommandsTest, ARunBeforeAnythingIsInstalledShowsTheHeadingAndAnEmptySummary)
{
    EXPECT_EQ(Execute(u"test.run", out), R"(Running tests:
--------------

Test Summary:
    0 test(s) were run.
    0 test(s) failed.
)");
}

// The first stream must still hold only the listing after the second command has run.
TEST_F(CommandsTest, EachInvocationWritesToItsOwnOutputStream)
{
    TestDriver::Instance()->AddTest(new Case("One"));
    kestova::oUTF16StringStream second;
    Execute(u"test.list", out);
    Execute(u"test.run One", second);
    EXPECT_EQ(Readable(out.View()), "Installed tests:\n----------------\nOne\n\n");
    // The heading is 20 characters and a line break, hence 21.
    EXPECT_EQ(WithTicksMasked(second.View()).substr(0, 21), "Running tests (One):\n");
    // The context refers to the caller's stream and does not let go of it, so that stream must
    // outlive any later write to the trace, or another must be set first.
    EXPECT_EQ(&TestDriver::Instance()->Context().TraceOut(), &second)
        << "the stream stays set after the command";
}

// The tree owns the cases added to it: nothing here deletes the watched case, and Terminate alone
// has to set the flag.
TEST_F(CommandsTest, TerminateWithdrawsBothCommandsAndDestroysTheTree)
{
    bool destroyed = false;
    TestDriver::Instance()->AddTest(new TeluvTesting::WatchedCase("w", destroyed));
    UnitTesting::Terminate();
    EXPECT_TRUE(destroyed);
    EXPECT_FALSE(CommandRegistry::IsRegistered(u"test.run"));
    EXPECT_FALSE(CommandRegistry::IsRegistered(u"test.list"));
    UnitTesting::Terminate(); // with no driver and nothing registered: harmless
}

// "Old" must not come back with the restart, so the listing is a heading with nothing under it.
TEST_F(CommandsTest, AfterARestartTheCommandsWorkOnANewEmptyTree)
{
    TestDriver::Instance()->AddTest(new Case("Old"));
    UnitTesting::Terminate();
    UnitTesting::Initialize();
    EXPECT_TRUE(CommandRegistry::IsRegistered(u"test.run"));
    EXPECT_TRUE(CommandRegistry::IsRegistered(u"test.list"));
    EXPECT_EQ(Execute(u"test.list", out), "Installed tests:\n----------------\n\n");
}

} // namespace
} // namespace Teluv
