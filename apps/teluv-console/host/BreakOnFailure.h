#pragma once

#include "report/CaseStartListener.h"

#include <cstdio>

namespace TeluvConsole::BreakOnFailure
{

// --break: a failed check stops a debugger that is attached to the console (TracerPid in
// /proc/self/status), before the failure is thrown, with SIGTRAP; continued, the case
// fails as it would have. The console defines __cxa_throw and exports it, so that the
// loader binds every throw of the library and the modules to it first (as with
// TestRegistry::RegisterTest, host/Registrations.h); each throw is passed on unchanged to
// the C++ runtime's. Only a Teluv::TestFailure is looked at, and only once this is enabled.
// Without a debugger the failure goes on as ever, after a warning (the first time) on
// `errors`.
void Enable(std::FILE* errors) noexcept;

// Told of each case, so that a failure is stopped at once, not again as the runner sums
// the case's failures up.
class CaseStarts final : public CaseStartListener
{
public:
    void CaseStarted(const std::u16string& qualifiedName) override;
};

// The process id of the process tracing this one, 0 for none.
long TracerPid() noexcept;

// For host/ThrowHook.cpp, which declares them again (it includes nothing): the C++ runtime's
// throw, to be jumped to, while nothing is looked at (null while --break is on), and what
// looks at a throw first.
using Throw = void (*)(void*, void*, void (*)(void*));
extern Throw gPassOn;
[[noreturn]] void ThrowLooked(void* exception, void* type, void (*destroy)(void*));

} // namespace TeluvConsole::BreakOnFailure
