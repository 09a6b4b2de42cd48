#pragma once

// Where a check's failure goes. A fatal check (TELUV_CHECK_...) throws the TestFailure at
// once; an expectation (TELUV_EXPECT_...) is recorded in the run of the case body under
// way and the body goes on (outside such a run it throws too, so it still fails whatever
// case calls it). Either way the message carries the check's place and the context lines
// (TELUV_INFO, TELUV_CAPTURE, TELUV_SCOPED_TRACE) in force where it failed.
//
// The run state lives in the library, one per thread, so that a helper module's checks
// report into the case that called them; a test file compiles only the calls.
#include <Teluv/Checks/Text.h>
#include <Teluv/Export.h>

#include <cstddef>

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
// The same as a constant, for the checks themselves, which so pass __func__ and this without
// a call: the case's name inside a case, none elsewhere.
[[maybe_unused]] constexpr const char* TeluvDetailCaseName = nullptr;

namespace Teluv
{

// One line of context (TELUV_INFO and its kin); the lines of a thread form a stack through
// the frames that made them, innermost on top.
struct CheckContextLine
{
    const CheckContextLine* below;
    CheckSupport::Text text; // UTF-8, the whole line after its indent
};

// What the check macros do out of line, in the library, so that a test file compiles it
// once and not in every module: the failure paths. Not meant to be called directly.
// What a failed check does. Every TELUV_CHECK_... form is Fatal and every TELUV_EXPECT_...
// form an Expectation; TELUV_CHECK_MODE gives any form any mode, as the compatibility
// headers do.
enum class CheckMode : unsigned char
{
    Fatal,       // the failure ends the run of the case body
    Expectation, // the failure is recorded and the body goes on, unless the check's
                 // expression threw: that ends the run, as the body's state is unknown
    Continuing   // the failure is recorded and the body goes on, even after a throw
};

namespace CheckSupport
{

// Throws the TestFailure whose message reads
// "<description>; file: <file>; line: <line>; function: <function>" and the context lines
// from `context` (outermost first, each on a line of its own after four spaces), with
// the place worded as ThrowTestFailure words it and the description taken for UTF-8. The
// description ends at its first zero byte, as every text given to ThrowTestFailure does.
[[noreturn]] TELUV_API void ThrowFailure(Chars description, const char* file, int line,
                                         const char* function, const CheckContextLine* context);
// Text in `quote`s, every code point as the checks write it (see Checks/Values.h).
TELUV_API void AppendQuotedUTF8(Text& out, Chars text, char quote);
TELUV_API void AppendQuotedUTF16(Text& out, Units<char16_t> text, char quote);
TELUV_API void AppendQuotedUTF32(Text& out, Units<char32_t> text, char quote);
// Called in a handler: the demangled type of the exception being handled; with _Caught,
// also ": "<what()>"" for a standard exception.
TELUV_API void AppendCaught(Text& out);
TELUV_API void AppendCaughtType(Text& out);

// Where a check is written, and what its failure does.
struct Location
{
    const char* file;
    int line;
    const char* function;
    CheckMode mode;
};

constexpr CheckMode ModeOf(CheckMode mode) noexcept
{
    return mode;
}
constexpr CheckMode ModeOf(bool fatal) noexcept
{
    return fatal ? CheckMode::Fatal : CheckMode::Expectation;
}

// Reports a failed check or expectation: throws the TestFailure for a check (and for an
// expectation outside any run of a case body), records it otherwise and returns.
TELUV_API void Report(Chars description, const Location& where);
// Throws the failure, whatever `where` says.
[[noreturn]] TELUV_API void Fail(Chars description, const Location& where);

// The failure of the check under way on this thread, made while its operands live and
// reported once its streamed message (TELUV_EXPECT_EQ(a, b) << "row " << i) is complete.
struct PendingFailure
{
    Text description;
    Text message;          // what was streamed into the check
    bool threw = false;    // its expression threw
    bool afterText = false; // the description follows the active check's text
};
// The thread's pending failure, emptied for a new description.
TELUV_API PendingFailure& StartFailure();
// The thread's pending failure as it is, for the streamed message.
TELUV_API PendingFailure& CurrentFailure();
// Reports the pending failure as `where` says, with the message as a context line of its
// own after the others ("message: <text>"). What an expression threw ends the run of the
// case unless the check goes on after exceptions (CheckMode::Continuing).
// (ReportActive below does it for a check.) With the message appended to the description
// instead (TELUV_FAIL, TELUV_ADD_FAILURE); FailPending always ends the run.
TELUV_API void ReportJoined(Chars message, const Location& where);
[[noreturn]] TELUV_API void FailPending(Chars message, const Location& where);
// The thread's active checks: a check is active from before its expression is evaluated
// until it passes or its failure is reported, so that the run of a case charges an
// exception that escapes the expression to the innermost check, its text and place, and so
// that the failure is reported at that place and in that mode. A check begun in a frame
// that has since been left (its exception caught outside it) is dropped when the next one
// begins.
//
// A check is named by its site, one string literal: the mode's letter (F, E or C), the file,
// a line break, the line, a line break and the check's text.
TELUV_API void BeginCheck(const char* site) noexcept;
// Returns `holds`, whether the innermost active check passed; it is over when it did.
TELUV_API bool EndCheck(bool holds) noexcept;
// Reports the pending failure at the place and in the mode of the innermost active check,
// which is then over; `function` is where the check is written.
TELUV_API void ReportActive(const char* function);
// Called in a handler for what the expression of `check` threw. A failed check, a skip
// and the library's own exceptions pass through unchanged; anything else becomes the
// pending failure "<check> (threw <type>: "<what()>")".
TELUV_API void NoteThrown(const char* check);

// The shortest form that reads back as the same value.
TELUV_API void AppendFloating(Text& out, float value);
TELUV_API void AppendFloating(Text& out, double value);
TELUV_API void AppendFloating(Text& out, long double value);

} // namespace CheckSupport

namespace TELUV_DETAIL_LOCAL Detail
{

using CheckSupport::Chars;
using CheckSupport::Fail;
using CheckSupport::Location;
using CheckSupport::PendingFailure;
using CheckSupport::Report;
using CheckSupport::StartFailure;
using CheckSupport::Text;
using CheckSupport::Units;

// What the library writes goes into the checks' own text; a caller writing a std::string
// (the compatibility headers, the matchers) gets a copy of it.
template <class Out, class Write>
void Through(Out& out, const Write& write)
{
    if constexpr (std::is_same_v<Out, Text>)
    {
        write(out);
    }
    else
    {
        Text text;
        write(text);
        out.append(text.data(), text.size());
    }
}

template <class Out, class Floating>
void AppendFloating(Out& out, Floating value)
{
    Through(out, [value](Text& text) { CheckSupport::AppendFloating(text, value); });
}

// Written by hand: std::to_chars and std::to_string for integers have statics that would
// become unique symbols (see TELUV_DETAIL_LOCAL).
template <class Out>
void AppendDecimal(Out& out, unsigned long long value)
{
    char digits[3 * sizeof value];
    std::size_t count = 0;
    do
    {
        digits[sizeof digits - 1 - count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    out.append(digits + (sizeof digits - count), count);
}

} // namespace Detail
} // namespace Teluv

#define TELUV_DETAIL_JOIN2(a, b) a##b
#define TELUV_DETAIL_JOIN(a, b) TELUV_DETAIL_JOIN2(a, b)
#define TELUV_DETAIL_CHOOSE(flag) TELUV_DETAIL_JOIN(TELUV_DETAIL_CHOOSE_, flag)
#define TELUV_DETAIL_CHOOSE_1(yes, no) yes
#define TELUV_DETAIL_CHOOSE_0(yes, no) no

// A mode as the macros pass it: its CheckMode, and 1 when the check catches what its
// expression throws.
#define TELUV_DETAIL_FATAL (::Teluv::CheckMode::Fatal, 0, "F")
#define TELUV_DETAIL_EXPECTATION (::Teluv::CheckMode::Expectation, 0, "E")
#define TELUV_DETAIL_CONTINUING (::Teluv::CheckMode::Continuing, 1, "C")
#define TELUV_DETAIL_MODE_FIRST(value, guarded, letter) value
#define TELUV_DETAIL_MODE_SECOND(value, guarded, letter) guarded
#define TELUV_DETAIL_MODE_THIRD(value, guarded, letter) letter
#define TELUV_DETAIL_MODE(mode) TELUV_DETAIL_MODE_FIRST mode
#define TELUV_DETAIL_GUARDED(mode) TELUV_DETAIL_MODE_SECOND mode

// A check's site (BeginCheck): one literal, so that a passing check costs one argument.
#define TELUV_DETAIL_STRING2(x) #x
#define TELUV_DETAIL_STRING(x) TELUV_DETAIL_STRING2(x)
#define TELUV_DETAIL_SITE(mode, check)                                                             \
    TELUV_DETAIL_MODE_THIRD mode __FILE__ "\n" TELUV_DETAIL_STRING(__LINE__) "\n" check

// The place of a check in a mode (TELUV_DETAIL_FATAL and its kin).
#define TELUV_DETAIL_PLACE(mode)                                                                   \
    (::Teluv::CheckSupport::Location{__FILE__, __LINE__, TeluvDetailFunction(__func__),           \
                                     TELUV_DETAIL_MODE(mode)})
// The place of a check that is fatal (`true`) or an expectation (`false`), as the
// compatibility headers write it.
#define TELUV_DETAIL_LOCATION(fatal)                                                               \
    (::Teluv::CheckSupport::Location{__FILE__, __LINE__, TeluvDetailFunction(__func__),           \
                                     ::Teluv::CheckSupport::ModeOf(fatal)})
