/*
 * Keeps a process-wide table from command name to help text and factory, and runs command lines
 * against it. Each access to the table holds its mutex, while Execute calls the factory and the
 * command after releasing it. A command object lives for one execution only.
 */
#include <kestova/console/CommandRegistry.h>

#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>

namespace kestova::console
{
namespace
{

struct Registration
{
    UTF16String help;
    CommandFactory factory;
};

struct Table
{
    std::mutex mutex;
    std::map<UTF16String, Registration> commands;
};

// Built on first use: modules may register from their own static initialisation.
Table& TheTable()
{
    static Table table;
    return table;
}

} // namespace

bool CommandRegistry::RegisterCommand(const UTF16String& name, const UTF16String& help,
                                      CommandFactory factory)
{
    Table& table = TheTable();
    std::lock_guard lock(table.mutex);
    // The first registration wins: for a name already present, try_emplace leaves the entry as it
    // is and this returns false.
    return table.commands.try_emplace(name, Registration{help, factory}).second;
}

Command* CommandRegistry::UnregisterCommand(const UTF16String& name)
{
    Table& table = TheTable();
    std::lock_guard lock(table.mutex);
    table.commands.erase(name);
    return nullptr;
}

bool CommandRegistry::IsRegistered(const UTF16String& name)
{
    Table& table = TheTable();
    std::lock_guard lock(table.mutex);
    return table.commands.count(name) != 0;
}

std::vector<CommandRegistry::Entry> CommandRegistry::Commands()
{
    Table& table = TheTable();
    std::lock_guard lock(table.mutex);
    std::vector<Entry> entries;
    entries.reserve(table.commands.size());
    for (const auto& [name, registration] : table.commands)
    {
        entries.push_back(Entry{name, registration.help});
    }
    // Copies in the map's key order, so the caller can use them without the lock.
    return entries;
}

CommandRegistry::Outcome CommandRegistry::Execute(const UTF16String& line,
                                                  UTF16OutputStream& output)
{
    // Splits at the first space only: "echo a b" gives the name "echo" and the arguments "a b".
    // Without a space, find returns npos and substr takes the whole line as the name.
    const std::size_t space = line.find(u' ');
    const UTF16String name = line.substr(0, space);
    if (line.empty())
    {
        return Outcome::EmptyLine;
    }
    const UTF16String arguments =
        space == UTF16String::npos ? UTF16String() : line.substr(space + 1);

    // Copied out under the lock, because another thread may erase the entry once the lock is
    // released.
    UTF16String help;
    CommandFactory factory = nullptr;
    {
        Table& table = TheTable();
        std::lock_guard lock(table.mutex);
        const auto found = table.commands.find(name);
        if (found == table.commands.end())
        {
            return Outcome::UnknownCommand;
        }
        help = found->second.help;
        factory = found->second.factory;
    }

    // The command runs outside the lock, so it may register or unregister commands.
    std::unique_ptr<Command> command(factory(name, help));
    if (!command)
    {
        throw std::runtime_error("the factory of a console command returned no command");
    }
    command->Execute(arguments, output);
    return Outcome::Executed;
}

} // namespace kestova::console
