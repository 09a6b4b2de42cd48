/*
 * Adds the run and list console commands to the registry at start and takes them out again at the
 * end, by the same two name constants.
 */
#include <Teluv/UnitTesting.h>

#include "Driver/Commands.h"
#include "Driver/ModuleStatics.h"

#include <Teluv/TestDriver.h>
#include <kestova/console/CommandRegistry.h>

namespace Teluv
{

using kestova::console::CommandRegistry;

void UnitTesting::Initialize()
{
    CommandRegistry::RegisterCommand(ModuleStatics::RunCommandName, ModuleStatics::RunCommandHelp,
                                     Commands::Test::RunCommandFactory);
    CommandRegistry::RegisterCommand(ModuleStatics::ListCommandName, ModuleStatics::ListCommandHelp,
                                     Commands::Test::ListCommandFactory);
}

// The registry keeps no command object, so what UnregisterCommand returns is discarded.
void UnitTesting::Terminate()
{
    CommandRegistry::UnregisterCommand(ModuleStatics::RunCommandName);
    CommandRegistry::UnregisterCommand(ModuleStatics::ListCommandName);
    // Comes last, when neither command name is registered any more.
    TestDriver::Terminate();
}

} // namespace Teluv
