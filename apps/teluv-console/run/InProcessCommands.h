#pragma once

#include "cli/Console.h"

namespace Teluv
{
class CaseSelector;
}

namespace TeluvConsole
{

class Host;

// "test.list" and "test.run" carried out in this process through the host, byte for byte
// as the library's commands, with the run narrowed by a selector (InProcessGuard's, which
// stops a run after SIGINT or SIGTERM).
class InProcessCommands final : public TestCommandHandler
{
public:
    InProcessCommands(Host& host, kestova::UTF16OutputStream& output,
                      Teluv::CaseSelector& runSelector)
        : mHost(host), mOutput(output), mRunSelector(runSelector)
    {
    }
    void List(const kestova::UTF16String& path) override;
    void Run(const kestova::UTF16String& path) override;

private:
    Host& mHost;
    kestova::UTF16OutputStream& mOutput;
    Teluv::CaseSelector& mRunSelector;
};

} // namespace TeluvConsole
