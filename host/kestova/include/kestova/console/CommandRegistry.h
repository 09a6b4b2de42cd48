#pragma once

#include <kestova/Export.h>
#include <kestova/UTF16OutputStream.h>
#include <kestova/UTF16String.h>
#include <kestova/console/Command.h>

#include <vector>

namespace kestova::console
{

// The host's table of console commands, one per process. Every operation may be
// called from any thread; a command runs outside the table's lock.
class KESTOVA_API CommandRegistry
{
public:
    struct Entry
    {
        UTF16String name;
        UTF16String help;
    };

    enum class Outcome
    {
        Executed,       // the command ran and returned
        UnknownCommand, // no command has that name
        EmptyLine       // the line holds no command name
    };

    // Registers `name`. A name that is already registered keeps its first help text
    // and factory, and the call returns false; the caller decides whether that matters.
    static bool RegisterCommand(const UTF16String& name, const UTF16String& help,
                                CommandFactory factory);

    // Removes `name`. Commands live only for one invocation, so there is never a command
    // object to hand back: the result is always null, also for a name that was not
    // registered (which changes nothing).
    static Command* UnregisterCommand(const UTF16String& name);

    static bool IsRegistered(const UTF16String& name);

    // Registered commands in ascending order of name.
    static std::vector<Entry> Commands();

    // Runs one console line: the name runs up to the first space, the argument text is
    // everything after that space, unchanged. The command is made through its factory,
    // executed with the argument text and `output`, and destroyed, also when it throws;
    // what Execute or the factory throws passes to the caller.
    static Outcome Execute(const UTF16String& line, UTF16OutputStream& output);
};

} // namespace kestova::console
