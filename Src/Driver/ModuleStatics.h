#pragma once

#include <Teluv/UTF16.h>
#include <kestova/threads/RecursiveMutex.h>

// The module's static objects. They are defined in one unit so that they are built in
// this order when the module loads, and destroyed in the reverse order when it unloads.
namespace Teluv
{

extern const UTF16String PathSeparator;

namespace ModuleStatics
{

extern const UTF16String ListCommandName;
extern const UTF16String ListCommandHelp;
extern const UTF16String RunCommandName;
extern const UTF16String RunCommandHelp;
extern const kestova::threads::RecursiveMutex DriverLock;

} // namespace ModuleStatics
} // namespace Teluv
