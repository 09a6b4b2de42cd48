/*
 * Runs one typed line at a time. quit and help are settled first, then module lines go to the
 * module handler and test.run and test.list to the test handler, each only while its handler is
 * set. Whatever is left goes to the command registry as UTF-16. Failures end as one error line and
 * a raised exit status, except that an exception arriving while the output stream is bad passes on
 * to the caller.
 */
#include "cli/Console.h"

#include "cli/Interrupts.h"

#include <kestova/console/CommandRegistry.h>
#include <kestova/utility/StringConversion.h>
#include <kestova/utility/Unicode.h>

#include <exception>

namespace TeluvConsole
{
namespace
{

using kestova::console::CommandRegistry;

constexpr const char* kModuleHelp[] = {
    "module.list - lists the loaded modules in load order, with path and modification time.",
    "module.load <path> - loads a test module and installs its tests.",
    "module.unload <path|name> - unloads a module; the test world is built again without it.",
    "module.reload [<path|name>] - builds the test world again from the modules' files.",
};

} // namespace

// Bytes from 0x80 up pass through, so UTF-8 text stays readable; an ESC byte (0x1B) comes out as
// \x1B.
std::string Printable(std::string_view text)
{
    std::string result;
    for (const char c : text)
    {
        // Where char is signed, a UTF-8 byte such as 0xC3 would be negative, fall below 0x20 and
        // be escaped.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F)
        {
            kestova::unicode::AppendByteEscape(result, byte);
        }
        else
        {
            result += c;
        }
    }
    return result;
}

Console::Console(kestova::UTF16OutputStream& output, std::FILE* errors)
    : mOutput(output), mErrors(errors)
{
}

void Console::Raise(ExitStatus status) noexcept
{
    // Relies on ExitStatus being numbered by gravity: kTestsFailed (1) after kUsageError (2)
    // leaves 2.
    if (status > mStatus)
    {
        mStatus = status;
    }
}

void Console::ReportError(const std::string& message)
{
    std::fprintf(mErrors, "teluv-console: %s\n", message.c_str());
    std::fflush(mErrors);
}

bool Console::ExecuteLine(std::string_view line)
{
    // Without a space, find gives npos and the whole line is the name.
    const std::string_view name = line.substr(0, line.find(' '));
    if (name == "quit")
    {
        return false;
    }
    if (name == "help")
    {
        PrintHelp();
        return true;
    }
    if (name == "test.run")
    {
        // Kept before the run starts, so a run that throws is still the last one.
        mLastRun = line;
    }

    // RunInterrupted is a std::runtime_error, so its handler must stand before the one for
    // std::exception, or a stopped run would be reported as a failed command with kUsageError.
    try
    {
        if (mModules != nullptr && name.substr(0, 7) == "module.")
        {
            // Skips exactly one space: a second one stays in the argument. The size check matters
            // because substr throws when asked to start past the end, as it would for a bare
            // "module.list".
            const std::string argument(name.size() < line.size() ? line.substr(name.size() + 1)
                                                                  : std::string_view());
            if (name == "module.list")
            {
                mModules->List();
                return true;
            }
            if (name == "module.load")
            {
                mModules->Load(argument);
                return true;
            }
            if (name == "module.unload")
            {
                mModules->Unload(argument);
                return true;
            }
            if (name == "module.reload")
            {
                mModules->Reload(argument);
                return true;
            }
        }
        // An unmatched "module." name also gets this far and ends in the registry lookup below.
        if (mHandler != nullptr && (name == "test.run" || name == "test.list"))
        {
            const kestova::UTF16String path = kestova::utility::UTF8ToUTF16(
                name.size() < line.size() ? line.substr(name.size() + 1) : std::string_view());
            name == "test.run" ? mHandler->Run(path) : mHandler->List(path);
            return true;
        }
        const CommandRegistry::Outcome outcome =
            CommandRegistry::Execute(kestova::utility::UTF8ToUTF16(line), mOutput);
        if (outcome == CommandRegistry::Outcome::UnknownCommand)
        {
            ReportError("unknown command '" + Printable(name) + "'; type help for the commands");
            Raise(kUsageError);
        }
    }
    catch (const RunInterrupted&)
    {
        // The run wrote its summary; the prompt comes back.
        Raise(kTestsFailed);
    }
    catch (const std::exception& exception)
    {
        // Rethrown before anything is reported or raised, so the caller sees the output failure
        // itself.
        if (mOutput.bad())
        {
            throw;
        }
        ReportError(Printable(name) + " failed: " + Printable(exception.what()));
        Raise(kUsageError);
    }
    catch (...)
    {
        if (mOutput.bad())
        {
            throw;
        }
        ReportError(Printable(name) + " failed with an exception of unknown type");
        Raise(kUsageError);
    }
    return true;
}

std::vector<std::string> Console::CommandNames() const
{
    std::vector<std::string> names{"help", "quit"};
    if (mModules != nullptr)
    {
        // Offered under the same condition as ExecuteLine accepts them; a new module command needs
        // its place in both and in kModuleHelp.
        names.insert(names.end(), {"module.list", "module.load", "module.unload", "module.reload"});
    }
    for (const CommandRegistry::Entry& entry : CommandRegistry::Commands())
    {
        names.push_back(kestova::utility::UTF16ToUTF8(entry.name));
    }
    return names;
}

void Console::PrintHelp()
{
    mOutput << "Commands:";
    kestova::EndLine(mOutput);
    for (const CommandRegistry::Entry& entry : CommandRegistry::Commands())
    {
        mOutput << "  " << entry.help;
        kestova::EndLine(mOutput);
    }
    for (const char* help : kModuleHelp)
    {
        if (mModules != nullptr)
        {
            mOutput << "  " << help;
            kestova::EndLine(mOutput);
        }
    }
    mOutput << "  help - lists the console's commands.";
    kestova::EndLine(mOutput);
    mOutput << "  quit - stops reading commands.";
    kestova::EndLine(mOutput);
}

} // namespace TeluvConsole
