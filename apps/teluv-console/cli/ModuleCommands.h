#pragma once

#include "cli/Console.h"

namespace TeluvConsole
{

class Host;

// The module commands against the host: listings on the console's output, errors thrown
// for the console to report, warnings straight to standard error.
class ModuleCommands final : public ModuleCommandHandler
{
public:
    ModuleCommands(Host& host, kestova::UTF16OutputStream& output);

    void List() override;
    void Load(const std::string& argument) override;
    void Unload(const std::string& argument) override;
    void Reload(const std::string& argument) override;

private:
    Host& mHost;
    kestova::UTF16OutputStream& mOutput;
};

} // namespace TeluvConsole
