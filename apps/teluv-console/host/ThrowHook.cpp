// The console's __cxa_throw (host/BreakOnFailure.h), alone in a unit that includes nothing
// and throws nothing, so that the compiler knows no declaration of it as noreturn: it can
// then jump to the C++ runtime's throw instead of calling it, and the unwinder walks no frame
// of it (twice: a throw searches, then unwinds). Every failed check of a run pays for such
// frames.
namespace TeluvConsole::BreakOnFailure
{

using Throw = void (*)(void*, void*, void (*)(void*));

// The runtime's throw while nothing is to be looked at; null otherwise, or before it is
// known.
extern Throw gPassOn;
[[noreturn]] void ThrowLooked(void* exception, void* type, void (*destroy)(void*));

} // namespace TeluvConsole::BreakOnFailure

extern "C" __attribute__((visibility("default"))) void __cxa_throw(void* exception, void* type,
                                                              void (*destroy)(void*))
{
    using namespace TeluvConsole::BreakOnFailure;
    if (gPassOn != nullptr)
    {
        return gPassOn(exception, type, destroy);
    }
    ThrowLooked(exception, type, destroy);
}
