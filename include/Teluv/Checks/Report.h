#pragma once

// Where a check's failure goes. A fatal check (TELUV_CHECK_...) throws the TestFailure at
// once; an expectation (TELUV_EXPECT_...) is recorded in the run of the case body under
// way and the body goes on (outside such a run it throws too, so it still fails whatever
// case calls it). Either way the message carries the check's place and the context lines
// (TELUV_INFO, TELUV_CAPTURE, TELUV_SCOPED_TRACE) in force where it failed.
//
// The run state is one thread_local pointer per module. Hidden, like everything here, and
// trivially destroyed, so that it neither becomes a unique symbol nor registers a
// destructor with the thread: either would keep the module from being unloaded.
#include <Teluv/TestFailure.h>
#include <Teluv/UTF16.h>
#include <kestova/utility/StringConversion.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

// Keeps what a header defines inside the module that compiles it, whatever visibility the
// module is built with. Without it, the statics of inline functions and templates become
// unique symbols that the dynamic loader shares between modules, and a module holding one
// can no longer be unloaded.
#define TELUV_DETAIL_LOCAL [[gnu::visibility("hidden")]]

// The function a check names in its message. A test case declared with TELUV_CASE
// defines its own, which gives the case's name; everywhere else it is the enclosing
// function's __func__.
TELUV_DETAIL_LOCAL constexpr const char* TeluvDetailFunction(const char* function) noexcept
{
    return function;
}

namespace Teluv
{
namespace TELUV_DETAIL_LOCAL Detail
{

struct Location
{
    const char* file;
    int line;
    const char* function;
    bool fatal; // a check rather than an expectation
};

// One line of context; the entries of a thread form a stack through the frames that made
// them, innermost on top.
struct ContextEntry
{
    const ContextEntry* below;
    std::string text; // UTF-8, the whole line after its indent
};

inline thread_local const ContextEntry* tContextTop = nullptr;

// Collects the failed expectations of one run of a case body, each as its whole message,
// in the order they failed. Made on the stack for the run; while it lives it is where the
// thread's expectations go. Runs nest: the one made last is the one in force.
class ExpectationRecorder
{
public:
    ExpectationRecorder() noexcept : mOuter(Current()) { Current() = this; }
    ~ExpectationRecorder() { Current() = mOuter; }
    ExpectationRecorder(const ExpectationRecorder&) = delete;
    ExpectationRecorder& operator=(const ExpectationRecorder&) = delete;

    static ExpectationRecorder*& Current() noexcept { return tCurrent; }

    void Record(const UTF16String& message)
    {
        if (!mMessages.empty())
        {
            mMessages += u'\n';
        }
        mMessages += message;
    }
    bool Empty() const noexcept { return mMessages.empty(); }
    // Every recorded message, one to a line (their context lines follow each).
    const UTF16String& Messages() const noexcept { return mMessages; }

private:
    static inline thread_local ExpectationRecorder* tCurrent = nullptr;
    ExpectationRecorder* mOuter;
    UTF16String mMessages;
};

// Written by hand: std::to_chars and std::to_string for integers have statics that would
// become unique symbols (see TELUV_DETAIL_LOCAL).
inline void AppendDecimal(std::string& out, unsigned long long value)
{
    char digits[3 * sizeof value];
    int count = 0;
    do
    {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (count > 0)
    {
        out += digits[--count];
    }
}

inline bool IsASCII(std::string_view text) noexcept
{
    for (const char byte : text)
    {
        if (static_cast<unsigned char>(byte) >= 0x80)
        {
            return false;
        }
    }
    return true;
}

inline void AppendUTF16(UTF16String& out, std::string_view utf8)
{
    if (IsASCII(utf8))
    {
        out.append(utf8.begin(), utf8.end());
    }
    else
    {
        out += kestova::utility::UTF8ToUTF16(utf8);
    }
}

// The context lines in force, outermost first, each after a line end.
inline void AppendContext(UTF16String& out)
{
    std::size_t count = 0;
    for (const ContextEntry* entry = tContextTop; entry != nullptr; entry = entry->below)
    {
        ++count;
    }
    for (; count != 0; --count)
    {
        const ContextEntry* entry = tContextTop;
        for (std::size_t skip = 1; skip < count; ++skip)
        {
            entry = entry->below;
        }
        static constexpr char16_t kIndent[] = u"\n    ";
        out.append(kIndent, std::size(kIndent) - 1);
        AppendUTF16(out, entry->text);
    }
}

// "<description>; file: <file>; line: <line>; function: <function>" and the context lines,
// as ThrowTestFailure writes the first line, but with the description taken for UTF-8.
// The description ends at its first zero byte, as every text given to ThrowTestFailure does.
inline UTF16String FailureMessage(std::string_view description, const char* file, int line,
                                  const char* function)
{
    description = description.substr(0, description.find('\0'));
    UTF16String message;
    AppendUTF16(message, description);
    // ThrowTestFailure takes every byte of the place for a code unit of its own.
    std::string place = "; file: ";
    place += file != nullptr ? file : "";
    place += "; line: ";
    AppendDecimal(place, line < 0 ? 0u : static_cast<unsigned>(line));
    place += "; function: ";
    place += function != nullptr ? function : "";
    message += kestova::utility::AsciiToUTF16(place.data(), place.size());
    AppendContext(message);
    return message;
}

// Throws the failure of a check.
[[noreturn]] inline void Fail(std::string_view description, const Location& where)
{
    if (tContextTop == nullptr && IsASCII(description) &&
        description.find('\0') == std::string_view::npos)
    {
        const std::string text(description);
        ThrowTestFailure(text.c_str(), where.file, where.line, where.function);
    }
    throw TestFailure(FailureMessage(description, where.file, where.line, where.function));
}

[[noreturn]] inline void Fail(const char* description, const Location& where)
{
    Fail(std::string_view(description != nullptr ? description : ""), where);
}

// Reports a failed check or expectation: throws the TestFailure for a check (and for an
// expectation outside any run of a case body), records it otherwise and returns.
inline void Report(std::string_view description, const Location& where)
{
    ExpectationRecorder* const recorder = ExpectationRecorder::Current();
    if (where.fatal || recorder == nullptr)
    {
        Fail(description, where);
    }
    recorder->Record(FailureMessage(description, where.file, where.line, where.function));
}

} // namespace Detail
} // namespace Teluv

#define TELUV_DETAIL_LOCATION(fatal)                                                               \
    (::Teluv::Detail::Location{__FILE__, __LINE__, TeluvDetailFunction(__func__), fatal})
