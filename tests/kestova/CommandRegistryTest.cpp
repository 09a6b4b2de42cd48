/*
 * Registers probe commands, executes lines of text and checks the outcome, what the command
 * received and what it wrote. A registration ties a name and help text to a factory function;
 * executing a line makes a command through that factory, runs it and destroys it. Because the
 * command is gone when Execute returns, it leaves its findings in a global list. The registry is
 * reached through static calls and keeps its entries between tests, so the fixture adds probe.run
 * before each test and removes it afterwards.
 */
#include <kestova/console/CommandRegistry.h>
#include <kestova/oUTF16StringStream.h>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace kestova::console
{
namespace
{

// What each invocation saw, in order.
struct Invocation
{
    UTF16String name;
    UTF16String help;
    UTF16String arguments;
};
std::vector<Invocation> gInvocations;
// Goes up in the constructor and down in the destructor, so a value other than zero after Execute
// means that a command was left alive.
int gLiveCommands = 0;

class RecordingCommand : public Command
{
public:
    RecordingCommand(const UTF16String& name, const UTF16String& help) : Command(name, help)
    {
        ++gLiveCommands;
    }
    ~RecordingCommand() override { --gLiveCommands; }

    void Execute(const UTF16String& arguments, UTF16OutputStream& output) override
    {
        // Recording and writing come before the throw, so a command asked to throw still leaves
        // its traces.
        gInvocations.push_back({Name(), Help(), arguments});
        output << u"ran " << Name();
        if (arguments == u"throw")
        {
            throw std::runtime_error("asked to throw");
        }
    }
};

Command* MakeRecording(const UTF16String& name, const UTF16String& help)
{
    return new RecordingCommand(name, help);
}

// Ignores the help text it is given and uses "other", which would reveal that this factory had
// replaced the first one.
Command* MakeOther(const UTF16String& name, const UTF16String&)
{
    return new RecordingCommand(name, u"other");
}

Command* MakeNothing(const UTF16String&, const UTF16String&)
{
    return nullptr;
}

class CommandRegistryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        gInvocations.clear();
        // Registration is refused for a name already present, so this also fails if an earlier
        // test left probe.run behind.
        ASSERT_TRUE(
            CommandRegistry::RegisterCommand(u"probe.run", u"probe.run <x> - runs", MakeRecording));
    }
    void TearDown() override
    {
        // Also runs after a test that removed the name itself; unregistering an unknown name just
        // returns null.
        CommandRegistry::UnregisterCommand(u"probe.run");
        EXPECT_EQ(gLiveCommands, 0) << "every command made for an invocation is destroyed";
    }

    oUTF16StringStream output;
};

TEST_F(CommandRegistryTest, ALineIsSplitAtTheFirstSpaceAndTheRestPassedUnchanged)
{
    struct Case
    {
        const char16_t* line;
        const char16_t* arguments;
    };
    // Only the first space is consumed. In the line with double spaces the second one therefore
    // begins the arguments, and the one at the end is kept too.
    const Case cases[] = {
        {u"probe.run", u""},          {u"probe.run ", u""},
        {u"probe.run Math", u"Math"}, {u"probe.run  two  spaces ", u" two  spaces "},
        {u"probe.run a\tb", u"a\tb"},
    };
    for (const Case& c : cases)
    {
        // Emptied for each line, so that the single entry checked below belongs to this line.
        gInvocations.clear();
        EXPECT_EQ(CommandRegistry::Execute(c.line, output), CommandRegistry::Outcome::Executed);
        ASSERT_EQ(gInvocations.size(), 1u);
        // The line is narrowed for the message because a char stream does not print char16_t text;
        // the lines are ASCII, so nothing is lost.
        EXPECT_EQ(gInvocations[0].arguments, c.arguments)
            << "line: " << std::string(c.line, c.line + std::char_traits<char16_t>::length(c.line));
    }
}

TEST_F(CommandRegistryTest, TheFactoryGetsTheRegisteredNameAndHelpAndTheCommandWritesToTheOutput)
{
    CommandRegistry::Execute(u"probe.run x", output);
    ASSERT_EQ(gInvocations.size(), 1u);
    EXPECT_EQ(gInvocations[0].name, u"probe.run");
    EXPECT_EQ(gInvocations[0].help, u"probe.run <x> - runs");
    EXPECT_EQ(output.str(), u"ran probe.run");
}

TEST_F(CommandRegistryTest, UnknownAndEmptyLinesRunNothing)
{
    EXPECT_EQ(CommandRegistry::Execute(u"probe.walk x", output),
              CommandRegistry::Outcome::UnknownCommand);
    // The whole name must match: the beginning of a registered name is not enough.
    EXPECT_EQ(CommandRegistry::Execute(u"probe", output), CommandRegistry::Outcome::UnknownCommand);
    // The split at the leading space gives an empty name, which counts as unknown and not as an
    // empty line.
    EXPECT_EQ(CommandRegistry::Execute(u" probe.run", output),
              CommandRegistry::Outcome::UnknownCommand);
    EXPECT_EQ(CommandRegistry::Execute(u"", output), CommandRegistry::Outcome::EmptyLine);
    EXPECT_TRUE(gInvocations.empty());
}

TEST_F(CommandRegistryTest, ASecondRegistrationOfANameIsRefusedAndTheFirstStays)
{
    EXPECT_FALSE(CommandRegistry::RegisterCommand(u"probe.run", u"changed", MakeOther));
    CommandRegistry::Execute(u"probe.run", output);
    ASSERT_EQ(gInvocations.size(), 1u);
    // The original help text shows that both the first factory and its help are still in place.
    EXPECT_EQ(gInvocations[0].help, u"probe.run <x> - runs");
}

TEST_F(CommandRegistryTest, UnregisteringRemovesTheNameAndAlwaysReturnsNull)
{
    EXPECT_EQ(CommandRegistry::UnregisterCommand(u"probe.run"), nullptr);
    EXPECT_FALSE(CommandRegistry::IsRegistered(u"probe.run"));
    EXPECT_EQ(CommandRegistry::Execute(u"probe.run", output),
              CommandRegistry::Outcome::UnknownCommand);
    EXPECT_EQ(CommandRegistry::UnregisterCommand(u"probe.never"), nullptr);
    // Registering again after removal works.
    EXPECT_TRUE(CommandRegistry::RegisterCommand(u"probe.run", u"again", MakeRecording));
    EXPECT_TRUE(CommandRegistry::IsRegistered(u"probe.run"));
}

TEST_F(CommandRegistryTest, CommandsAreListedInAscendingOrderOfName)
{
    // Registered before probe.a, so the expected order cannot come from the order of registration.
    ASSERT_TRUE(CommandRegistry::RegisterCommand(u"probe.b", u"b help", MakeRecording));
    ASSERT_TRUE(CommandRegistry::RegisterCommand(u"probe.a", u"a help", MakeRecording));
    std::vector<UTF16String> names;
    for (const CommandRegistry::Entry& entry : CommandRegistry::Commands())
    {
        // Other commands may be registered in the same process, so only the probe names are
        // compared. Calling rfind with position 0 tests whether the name starts with the prefix.
        if (entry.name.rfind(u"probe.", 0) == 0)
        {
            names.push_back(entry.name);
        }
    }
    CommandRegistry::UnregisterCommand(u"probe.a");
    CommandRegistry::UnregisterCommand(u"probe.b");
    EXPECT_EQ(names, (std::vector<UTF16String>{u"probe.a", u"probe.b", u"probe.run"}));
}

TEST_F(CommandRegistryTest, WhatACommandThrowsPassesToTheCallerAndTheCommandIsStillDestroyed)
{
    EXPECT_THROW(CommandRegistry::Execute(u"probe.run throw", output), std::runtime_error);
    // Checked right after the exception, to show that the command was destroyed while it passed
    // through Execute.
    EXPECT_EQ(gLiveCommands, 0);
}

TEST_F(CommandRegistryTest, AFactoryThatMakesNoCommandIsReportedNotCalledThrough)
{
    // Registration succeeds because the factory is not judged at that point; the missing command
    // shows up as a runtime_error when the line is executed.
    ASSERT_TRUE(CommandRegistry::RegisterCommand(u"probe.null", u"", MakeNothing));
    EXPECT_THROW(CommandRegistry::Execute(u"probe.null", output), std::runtime_error);
    CommandRegistry::UnregisterCommand(u"probe.null");
}

} // namespace
} // namespace kestova::console
