/*
 * Reports a failed contract check to the installed handler, or to a default that prints to stderr,
 * and returns whether to break. Handler and preference are process-wide atomics, so they can
 * change while other threads report. The preference counts only in the default dialog; an
 * installed handler's answer is final. Reporting neither looks for a debugger nor raises the trap
 * itself.
 */
#include <kestova/debug/Contract.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace kestova::debug
{
namespace
{

std::atomic<ContractDialogHandler> gHandler{nullptr};
std::atomic<bool> gBreakPreference{true};

// Passing null for %s to fprintf is undefined, so null texts get a placeholder.
const char* OrNone(const char* text)
{
    return text != nullptr ? text : "(none)";
}

bool DefaultDialog(const char* condition, const char* file, const char* function, long line)
{
    std::fprintf(stderr, "Contract violation: %s failed in %s (%s, line %ld)\n", OrNone(condition),
                 OrNone(function), OrNone(file), line);
    std::fflush(stderr);
    return gBreakPreference.load(std::memory_order_relaxed);
}

} // namespace

bool BreakAfterContractDialog(const char* condition, const char* file, const char* function,
                              long line)
{
    // Loaded once, so the pointer tested is the pointer called even if another thread swaps the
    // handler in between.
    const ContractDialogHandler handler = gHandler.load(std::memory_order_acquire);
    return handler != nullptr ? handler(condition, file, function, line)
                              : DefaultDialog(condition, file, function, line);
}

ContractDialogHandler SetContractDialogHandler(ContractDialogHandler handler) noexcept
{
    return gHandler.exchange(handler, std::memory_order_acq_rel);
}

bool SetBreakPreference(bool breakIntoDebugger) noexcept
{
    return gBreakPreference.exchange(breakIntoDebugger, std::memory_order_relaxed);
}

// The kernel names the tracer in /proc/self/status; read with plain system calls so this
// works at any point, also inside a signal handler or before the C++ runtime is ready.
bool IsDebuggerAttached() noexcept
{
    const int descriptor = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
    {
        return false;
    }
    char buffer[4096];
    std::size_t used = 0;
    for (;;)
    {
        // A read may return only part of the file, so reading goes on until end of file, an error
        // other than EINTR, or 4095 bytes; the last byte is kept for the terminator strstr needs.
        const ssize_t count = ::read(descriptor, buffer + used, sizeof buffer - 1 - used);
        if (count > 0)
        {
            used += static_cast<std::size_t>(count);
            if (used < sizeof buffer - 1)
            {
                continue;
            }
        }
        else if (count < 0 && errno == EINTR)
        {
            continue;
        }
        break;
    }
    ::close(descriptor);
    buffer[used] = '\0';

    const char* field = std::strstr(buffer, "TracerPid:");
    if (field == nullptr)
    {
        return false;
    }
    field += std::strlen("TracerPid:");
    while (*field == ' ' || *field == '\t')
    {
        ++field;
    }
    // The field is 0 when nothing traces the process, so a first digit from 1 to 9 means a tracer:
    // "1234" gives true, "0" false.
    return *field >= '1' && *field <= '9';
}

void BreakIntoDebugger() noexcept
{
    std::raise(SIGTRAP);
}

} // namespace kestova::debug
