/*
 * Defines the module's constant strings and the lock held while the driver is created or
 * destroyed.
 */
#include "Driver/ModuleStatics.h"

#include <kestova/utility/StringConversion.h>

namespace Teluv
{

using kestova::utility::AsciiToUTF16;

const UTF16String PathSeparator = AsciiToUTF16(".", 1);

namespace ModuleStatics
{

// The number is the text's length without its closing zero and must change with the text:
// "test.list" has 9 characters.
const UTF16String ListCommandName = AsciiToUTF16("test.list", 9);
const UTF16String ListCommandHelp = AsciiToUTF16(
    "test.list <test path> - lists all registered tests starting at the specified path.", 82);
const UTF16String RunCommandName = AsciiToUTF16("test.run", 8);
const UTF16String RunCommandHelp = AsciiToUTF16(
    "test.run <test path> - runs the test and all sub tests at the specified path.", 77);
const kestova::threads::RecursiveMutex DriverLock;

} // namespace ModuleStatics
} // namespace Teluv
