#include "host/BreakOnFailure.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <string>
#include <string_view>
#include <typeinfo>

#include <Teluv/TestFailure.h>
#include <kestova/utility/StringConversion.h>

namespace TeluvConsole::BreakOnFailure
{
namespace
{

std::FILE* gErrors = nullptr; // set: enabled
bool gWarned = false;
// The message of the last failure stopped at in the running case: the runner sums a case's
// failures up in one more, which holds it, and which is not stopped at again.
std::u16string gLastMessage;

constexpr const char* kFailureType = "N5Teluv11TestFailureE";

Throw RealThrow()
{
    static const Throw real = reinterpret_cast<Throw>(::dlsym(RTLD_NEXT, "__cxa_throw"));
    return real;
}

// "FILE:LINE" of the (first) check a failure's message names, or empty.
std::string PlaceOf(const Teluv::TestFailure& failure)
{
    const std::u16string_view message = failure.Message();
    const std::size_t file = message.find(u"; file: ");
    const std::size_t line = message.find(u"; line: ", file);
    if (file == std::u16string_view::npos || line == std::u16string_view::npos)
    {
        return {};
    }
    std::size_t end = line + 8;
    while (end < message.size() && message[end] >= u'0' && message[end] <= u'9')
    {
        ++end;
    }
    return kestova::utility::UTF16ToUTF8(message.substr(file + 8, line - file - 8)) + ":" +
           kestova::utility::UTF16ToUTF8(message.substr(line + 8, end - line - 8));
}

[[gnu::noinline]] void BreakAtFailure(const Teluv::TestFailure& failure)
{
    const std::u16string_view message = failure.Message();
    if (!gLastMessage.empty() && message.find(gLastMessage) != std::u16string_view::npos)
    {
        return;
    }
    gLastMessage = message;
    if (TracerPid() == 0)
    {
        if (!gWarned)
        {
            gWarned = true;
            std::fputs("teluv-console: warning: --break: no debugger is attached to this process; "
                       "failed checks go on as without --break\n",
                       gErrors);
            std::fflush(gErrors);
        }
        return;
    }
    const std::string place = PlaceOf(failure);
    std::fprintf(gErrors,
                 "teluv-console: --break: the check at %s failed; 'bt' shows its frame, "
                 "'continue' lets the case fail\n",
                 place.empty() ? "an unknown place" : place.c_str());
    std::fflush(gErrors);
#if defined(__x86_64__) || defined(__i386__)
    // Stops in this frame, not in the C library's raise; continued, it goes on after it.
    asm volatile("int3");
#elif defined(__aarch64__)
    asm volatile("brk #0xf000");
#else
    ::raise(SIGTRAP);
#endif
}

} // namespace

Throw gPassOn = RealThrow();

void Enable(std::FILE* errors) noexcept
{
    gErrors = errors;
    gPassOn = errors != nullptr ? nullptr : RealThrow();
}

void CaseStarts::CaseStarted(const std::u16string&)
{
    gLastMessage.clear();
}

long TracerPid() noexcept
{
    std::FILE* status = std::fopen("/proc/self/status", "re");
    if (status == nullptr)
    {
        return 0;
    }
    long tracer = 0;
    char line[256];
    while (std::fgets(line, sizeof line, status) != nullptr)
    {
        if (std::strncmp(line, "TracerPid:", 10) == 0)
        {
            tracer = std::strtol(line + 10, nullptr, 10);
            break;
        }
    }
    std::fclose(status);
    return tracer;
}

} // namespace TeluvConsole::BreakOnFailure

// Where the console's __cxa_throw (host/ThrowHook.cpp) goes when --break is on, or when the
// runtime's is not yet known.
[[noreturn]] void TeluvConsole::BreakOnFailure::ThrowLooked(void* exception, void* type,
                                                            void (*destroy)(void*))
{
    // Typed as the compiler declares it itself.
    const auto* info = static_cast<const std::type_info*>(type);
    if (gErrors != nullptr && info != nullptr && std::strcmp(info->name(), kFailureType) == 0)
    {
        BreakAtFailure(*static_cast<const Teluv::TestFailure*>(exception));
    }
    RealThrow()(exception, type, destroy);
    std::abort();
}
