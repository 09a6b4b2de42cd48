/*
 * Holds the name and help text a console command is built with.
 */
#include <kestova/console/Command.h>

namespace kestova::console
{

Command::Command(const UTF16String& name, const UTF16String& help) : mName(name), mHelp(help) {}

Command::~Command() = default;

} // namespace kestova::console
