/*
 * Two console commands that forward to the shared driver, which Instance creates on first use, and
 * the factories that make them. Each Execute sets the trace stream before the walk, because the
 * driver writes its heading there first.
 */
#include "Driver/Commands.h"

#include <Teluv/TestDriver.h>

namespace Teluv::Commands::Test
{

List::List(const UTF16String& name, const UTF16String& help) : Command(name, help) {}

List::~List() = default;

// The trace stream is set anew on every invocation and stays so afterwards.
void List::Execute(const UTF16String& arguments, UTF16OutputStream& output)
{
    TestDriver* driver = TestDriver::Instance();
    driver->Context().SetTraceOut(output);
    driver->List(arguments);
}

Run::Run(const UTF16String& name, const UTF16String& help) : Command(name, help) {}

Run::~Run() = default;

void Run::Execute(const UTF16String& arguments, UTF16OutputStream& output)
{
    TestDriver* driver = TestDriver::Instance();
    driver->Context().SetTraceOut(output);
    // Returns after the summary is printed; the driver throws std::logic_error if a listing or run
    // is already under way.
    driver->Run(arguments);
}

kestova::console::Command* ListCommandFactory(const UTF16String& name, const UTF16String& help)
{
    return new List(name, help);
}

kestova::console::Command* RunCommandFactory(const UTF16String& name, const UTF16String& help)
{
    return new Run(name, help);
}

} // namespace Teluv::Commands::Test
