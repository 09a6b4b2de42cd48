#pragma once

#include <Teluv/UTF16.h>
#include <kestova/console/Command.h>

// The console commands "test.list" and "test.run". Each hands its whole argument text,
// unchanged, to the driver as a target path, after pointing the driver's trace stream at
// the console's output for this invocation. They write nothing themselves.
namespace Teluv::Commands::Test
{

class List : public kestova::console::Command
{
public:
    List(const UTF16String& name, const UTF16String& help);
    ~List() override;
    void Execute(const UTF16String& arguments, UTF16OutputStream& output) override;
};

class Run : public kestova::console::Command
{
public:
    Run(const UTF16String& name, const UTF16String& help);
    ~Run() override;
    void Execute(const UTF16String& arguments, UTF16OutputStream& output) override;
};

kestova::console::Command* ListCommandFactory(const UTF16String& name, const UTF16String& help);
kestova::console::Command* RunCommandFactory(const UTF16String& name, const UTF16String& help);

} // namespace Teluv::Commands::Test
