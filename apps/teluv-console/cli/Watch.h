#pragma once

#include "cli/Console.h"
#include "host/ModuleWatcher.h"

#include <csignal>
#include <functional>
#include <string>

namespace TeluvConsole
{

class Host;

// --watch: when a loaded module's file is rebuilt, reload and repeat the last test.run,
// with a line saying what changed. Ctrl-C ends the watch; a second Ctrl-C within a second
// asks the program to end.
class Watch
{
public:
    Watch(Host& host, Console& console, kestova::UTF16OutputStream& output);
    ~Watch();

    Watch(const Watch&) = delete;
    Watch& operator=(const Watch&) = delete;

    // Starts watching the host's modules and takes over SIGINT: until the watch ends, or,
    // with `keepInterrupts`, for as long as this object lives (at the prompt, where a
    // second Ctrl-C within a second ends the program through EndProgram). False with the
    // reason reported when the files cannot be watched.
    bool Start(bool keepInterrupts = false);
    // Runs before the first line Handle writes each time (the prompt's line is left).
    void SetBeforeOutput(std::function<void()> before) { mBeforeOutput = std::move(before); }
    // Waits for changes and handles them until Ctrl-C (after the -c commands).
    void Run();

    // For a caller that waits itself (the line editor): readable when something happened
    // (a file changed, a Ctrl-C). Tell SetWaiting around the wait.
    int Descriptor() const noexcept { return mReady; }
    static void SetWaiting(bool waiting) noexcept;
    // Handles what made the descriptor readable: settles, reloads, runs. False once Ctrl-C
    // ended the watch.
    bool Handle();
    // As Handle, true when it wrote anything.
    bool HandleAndTell();
    bool Active() const noexcept { return mActive; }
    // Watches the host's modules as they are now. False with the reason reported.
    bool Rewatch();

    // A Ctrl-C came since the watch started; a second within a second of the first.
    static bool Interrupted() noexcept;
    static bool EndProgram() noexcept;

private:
    void Stop();
    void BeforeOutput();

    Host& mHost;
    Console& mConsole;
    kestova::UTF16OutputStream& mOutput;
    ModuleWatcher mWatcher;
    int mReady; // epoll: the watcher's descriptor and the wake-up pipe
    int mWake[2] = {-1, -1};
    std::function<void()> mBeforeOutput;
    struct sigaction mPrevious = {};
    bool mActive = false;
    bool mKeepInterrupts = false;
    bool mInterruptsTaken = false;
    bool mWrote = false;
};

} // namespace TeluvConsole
