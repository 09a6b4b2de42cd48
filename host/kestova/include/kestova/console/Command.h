#pragma once

#include <kestova/Export.h>
#include <kestova/UTF16OutputStream.h>
#include <kestova/UTF16String.h>

namespace kestova::console
{

// A console command. The console makes one through the command's factory for each
// invocation, calls Execute once and destroys it.
class KESTOVA_API Command
{
public:
    // The console passes the command's registered name and help text.
    Command(const UTF16String& name, const UTF16String& help);
    virtual ~Command();

    Command(const Command&) = delete;
    Command& operator=(const Command&) = delete;

    // `arguments` is the text after the command name and the space that follows it,
    // unchanged; `output` is the console's output stream. May throw; the console
    // reports what it throws.
    virtual void Execute(const UTF16String& arguments, UTF16OutputStream& output) = 0;

    const UTF16String& Name() const noexcept { return mName; }
    const UTF16String& Help() const noexcept { return mHelp; }

private:
    UTF16String mName;
    UTF16String mHelp;
};

using CommandFactory = Command* (*)(const UTF16String& name, const UTF16String& help);

} // namespace kestova::console
