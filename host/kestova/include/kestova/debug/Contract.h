#pragma once

#include <kestova/Export.h>

namespace kestova::debug
{

// Reports a failed contract check, the host's "contract dialog". Returns whether the
// caller should stop at a breakpoint (it does so only when a debugger is attached too).
// The default handler writes one line naming the condition, file, function and line to
// standard error and answers with the break preference (true unless changed).
KESTOVA_API bool BreakAfterContractDialog(const char* condition, const char* file,
                                          const char* function, long line);

// Replaces the dialog, for hosts with a window of their own and for tests; null restores
// the default. Returns the previous handler (null for the default).
using ContractDialogHandler = bool (*)(const char* condition, const char* file,
                                       const char* function, long line);
KESTOVA_API ContractDialogHandler SetContractDialogHandler(ContractDialogHandler handler) noexcept;

// The default dialog's answer.
KESTOVA_API bool SetBreakPreference(bool breakIntoDebugger) noexcept; // returns the previous

// True when a tracer (a debugger) is attached to this process.
KESTOVA_API bool IsDebuggerAttached() noexcept;

// Stops the calling thread at a breakpoint trap (SIGTRAP). When the debugger lets it
// go on, it returns.
KESTOVA_API void BreakIntoDebugger() noexcept;

} // namespace kestova::debug
