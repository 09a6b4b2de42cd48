#pragma once

#include <kestova/UTF16OutputStream.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace TeluvConsole
{

enum ExitStatus : int
{
    kSuccess = 0,
    kTestsFailed = 1,
    kUsageError = 2,
    kOutputFailed = 3
};

// Text as typed, fit for one line of a terminal: control bytes are shown as \xNN so that
// a stray escape sequence cannot rewrite the screen.
std::string Printable(std::string_view text);

// Carries out "test.list" and "test.run" lines in place of the library's own commands, for
// listings and runs that the console narrows (shards, filters) or supervises (workers).
// `path` is the line's argument text, as the library's commands would receive it. What it
// throws is reported as a command's exception is.
class TestCommandHandler
{
public:
    virtual ~TestCommandHandler() = default;
    virtual void List(const kestova::UTF16String& path) = 0;
    virtual void Run(const kestova::UTF16String& path) = 0;
};

// Carries out the "module.*" lines: module.list, module.load PATH, module.unload PATH|NAME
// and module.reload [PATH|NAME]. `argument` is the text after the command and its space.
// What it throws is reported as a command's exception is, and the console goes on.
class ModuleCommandHandler
{
public:
    virtual ~ModuleCommandHandler() = default;
    virtual void List() = 0;
    virtual void Load(const std::string& argument) = 0;
    virtual void Unload(const std::string& argument) = 0;
    virtual void Reload(const std::string& argument) = 0;
};

// Runs console lines against the host's command registry, the way a user types them:
// the command name runs up to the first space, the argument text is everything after
// that space, unchanged. Besides the registered commands it knows "help" and "quit".
// Text goes to `output`; errors to `errors`, one line each.
class Console
{
public:
    Console(kestova::UTF16OutputStream& output, std::FILE* errors);

    // Runs one line of UTF-8 (without its line end); an invalid byte sequence becomes
    // U+FFFD. Returns false once the line is "quit". A failure of the output stream
    // passes out, with the stream left bad.
    bool ExecuteLine(std::string_view line);

    // Raises the exit status to `status` unless a graver one was seen.
    void Raise(ExitStatus status) noexcept;
    ExitStatus Status() const noexcept { return mStatus; }

    void ReportError(const std::string& message);

    // The last "test.run" line carried out, or empty.
    const std::string& LastRun() const noexcept { return mLastRun; }

    // Every command a line can start with, the console's own included.
    std::vector<std::string> CommandNames() const;

    // Not owned; null (the default) leaves both commands to the library, byte for byte.
    void SetTestCommandHandler(TestCommandHandler* handler) noexcept { mHandler = handler; }
    // Not owned; null (the default) leaves "module.*" lines unknown commands, and help
    // without them.
    void SetModuleCommandHandler(ModuleCommandHandler* handler) noexcept { mModules = handler; }

private:
    void PrintHelp();

    kestova::UTF16OutputStream& mOutput;
    std::FILE* mErrors;
    ExitStatus mStatus = kSuccess;
    TestCommandHandler* mHandler = nullptr;
    ModuleCommandHandler* mModules = nullptr;
    std::string mLastRun;
};

} // namespace TeluvConsole
