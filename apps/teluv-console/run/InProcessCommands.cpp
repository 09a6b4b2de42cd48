/*
 * Forwards both commands to the host with the same output; listing uses a selector that accepts
 * every case, running uses the one given at construction.
 */
#include "run/InProcessCommands.h"

#include "host/Host.h"

#include <Teluv/CaseSelector.h>

namespace TeluvConsole
{
namespace
{

class EveryCase final : public Teluv::CaseSelector
{
public:
    bool Selects(const Teluv::UTF16String&, std::size_t) override { return true; }
};

} // namespace

void InProcessCommands::List(const kestova::UTF16String& path)
{
    EveryCase every;
    mHost.List(path, every, mOutput);
}

void InProcessCommands::Run(const kestova::UTF16String& path)
{
    mHost.Run(path, mRunSelector, mOutput);
}

} // namespace TeluvConsole
