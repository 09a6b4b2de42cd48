/*
 * Carries out the module commands as calls on the host. A host call that fails returns false and
 * fills an error string, which Require throws as std::runtime_error, so a command either finishes
 * or leaves by exception. The listing alone writes to the output stream.
 */
#include "cli/ModuleCommands.h"

#include "host/Host.h"

#include <ctime>
#include <stdexcept>

namespace TeluvConsole
{
namespace
{

// Gives "?" when the time cannot be converted or formatted, so one odd timestamp does not end the
// listing.
std::string LocalTime(const timespec& when)
{
    std::tm parts{};
    char text[32];
    if (localtime_r(&when.tv_sec, &parts) == nullptr ||
        std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &parts) == 0)
    {
        return "?";
    }
    return text;
}

// `error` is a reference: in Require(call(error), error) the text is read after the call has
// filled it.
void Require(bool done, const std::string& error)
{
    if (!done)
    {
        throw std::runtime_error(error);
    }
}

} // namespace

ModuleCommands::ModuleCommands(Host& host, kestova::UTF16OutputStream& output)
    : mHost(host), mOutput(output)
{
}

void ModuleCommands::List()
{
    if (mHost.Modules().empty())
    {
        mOutput << "No modules are loaded.";
        kestova::EndLine(mOutput);
        return;
    }
    mOutput << "Modules, in load order:";
    kestova::EndLine(mOutput);
    for (const Host::Module& module : mHost.Modules())
    {
        mOutput << "  " << module.path << "  ";
        if (module.loaded)
        {
            mOutput << "modified " << LocalTime(module.modified);
        }
        else
        {
            mOutput << "not loaded: it failed at the last reload";
        }
        kestova::EndLine(mOutput);
    }
}

void ModuleCommands::Load(const std::string& argument)
{
    Require(!argument.empty(), "module.load needs the path of a module");
    std::string error;
    Require(mHost.LoadModule(argument, error, true), error);
    // Appended: the new tests come after those installed before (module.reload sorts).
    Require(mHost.InstallTests(error), error);
}

void ModuleCommands::Unload(const std::string& argument)
{
    Require(!argument.empty(), "module.unload needs the path or file name of a module");
    std::string error;
    Require(mHost.UnloadModule(argument, error), error);
}

void ModuleCommands::Reload(const std::string& argument)
{
    std::string error;
    // The argument is only checked, not passed on: Reload gets no name, so naming one module does
    // not narrow the reload.
    Require(argument.empty() || mHost.Names(argument, error), error);
    Require(mHost.Reload(error), error);
}

} // namespace TeluvConsole
