#pragma once

// Checks of what an expression throws. Their messages say what was wanted and what came:
// the type thrown (demangled) and, for a standard exception, its what(); or that nothing
// was thrown. A failed check inside the expression, and any other exception of the
// library's family (TestError among them), is the case's own outcome and passes through
// unchanged rather than being taken for what the expression threw.
#include <Teluv/Checks/Relations.h>
#include <Teluv/Checks/Report.h>
#include <Teluv/Checks/Values.h>
#include <Teluv/Checks/Verify.h>

// std::exception, which std::bad_alloc derives from, at a tenth of the cost of <exception>.
#include <new>

namespace Teluv
{
namespace CheckSupport
{

// Called in a handler. Rethrows a failed check or an exception of the library's family,
// which are the case's own outcome; returns for anything else.
TELUV_API void RethrowOutcome();
// ": "<what>"", quoted as the checks quote text.
TELUV_API void AppendWhat(Text& out, const char* what);
// Called in a handler: makes "<check> (threw <what was caught>)" the pending failure and
// returns false, unless RethrowOutcome rethrows what was caught.
TELUV_API bool Caught(const char* check);
// Called in a handler: reports "<check> (threw <what was caught>)" at `where`, unless
// RethrowOutcome rethrows what was caught.
TELUV_API void ReportCaught(const char* check, const Location& where);
// Makes "<check> (nothing thrown)" the pending failure and returns false.
TELUV_API bool NothingThrown(const char* check);

} // namespace CheckSupport

namespace TELUV_DETAIL_LOCAL Detail
{

using CheckSupport::Caught;
using CheckSupport::NothingThrown;
using CheckSupport::RethrowOutcome;

template <class Type>
bool CaughtIs(const char* check)
{
    try
    {
        throw;
    }
    catch (const Type&)
    {
        return true;
    }
    catch (...)
    {
        return Caught(check);
    }
}

// Any exception at all, but the case's own outcome (a failed check, a TestError), which
// passes through.
inline bool CaughtAny()
{
    RethrowOutcome();
    return true;
}

template <class Out>
void AppendCaughtType(Out& out)
{
    Through(out, [](Text& text) { CheckSupport::AppendCaughtType(text); });
}
template <class Out>
void AppendCaught(Out& out)
{
    Through(out, [](Text& text) { CheckSupport::AppendCaught(text); });
}
template <class Out>
void AppendWhat(Out& out, const char* what)
{
    Through(out, [what](Text& text) { CheckSupport::AppendWhat(text, what); });
}

// What an exception says, as a matcher reads it: text like a std::string_view, and one
// for a matcher that takes a std::string_view or a std::string.
struct MessageText
{
    using value_type = char;
    using traits_type = std::char_traits<char>;

    Chars text;

    const char* data() const noexcept { return text.data; }
    std::size_t size() const noexcept { return text.size; }
    template <class String, class = decltype(String(static_cast<const char*>(nullptr),
                                                    std::size_t()))>
    operator String() const
    {
        return String(text.data, text.size);
    }
};

// A message is compared as text, or given to a matcher.
template <class Expected>
bool MessageMatches(const Expected& expected, const char* what)
{
    const MessageText message{Chars(what != nullptr ? what : "")};
    if constexpr (IsMatcher<Expected>::value)
    {
        return static_cast<bool>(expected.Match(message));
    }
    else
    {
        static_assert(std::is_same_v<TextCharacter<Expected>, char>,
                      "a message is narrow text or a matcher");
        const auto text = TextOf(expected);
        return text.present && text.units.Compare(message.text) == 0;
    }
}

template <class Out, class Expected>
void AppendWantedMessage(Out& out, const Expected& expected)
{
    if constexpr (IsMatcher<Expected>::value)
    {
        out += " with a message that ";
        AppendStreamed(out, expected.Describe());
    }
    else
    {
        out += " with the message ";
        AppendValue(out, expected);
    }
}

template <class Type, class Expected>
bool CaughtWith(const char* check, const Expected& expected)
{
    try
    {
        throw;
    }
    catch (const Type& caught)
    {
        if (MessageMatches(expected, caught.what()))
        {
            return true;
        }
        Text& description = StartFailure().description;
        description += check;
        AppendWantedMessage(description, expected);
        description += " (threw ";
        AppendCaughtType(description);
        AppendWhat(description, caught.what());
        description += ')';
        return false;
    }
    catch (...)
    {
        Text description = check;
        AppendWantedMessage(description, expected);
        return Caught(description.c_str());
    }
}

} // namespace Detail
} // namespace Teluv

// Passes when `expression` throws and `handler`, called in the handler, is true; fails
// with `check` when it throws nothing.
#define TELUV_DETAIL_THROWING(mode, check, expression, handler)                                     \
    TELUV_DETAIL_THROWING_I(mode, check, expression, handler,                                        \
                          TELUV_DETAIL_JOIN(teluvDetailFailed_, __COUNTER__))
#define TELUV_DETAIL_THROWING_I(mode, check, expression, handler, label)                           \
    TELUV_DETAIL_BLOCK(mode, check, label, try {                                                   \
        static_cast<void>(expression);                                                             \
        ::Teluv::Detail::NothingThrown(check);                                                     \
        goto label;                                                                                \
    } catch (...) {                                                                                \
        TELUV_DETAIL_HOLDS_OR_GOTO(label, ::Teluv::CheckSupport::EndCheck(handler))               \
    })

// Fails unless evaluating the expression throws something.
#define TELUV_DETAIL_THROWS(mode, expression)                                                      \
    TELUV_DETAIL_THROWING(mode, #expression " throws", expression, ::Teluv::Detail::CaughtAny())
#define TELUV_CHECK_THROWS(expression) TELUV_DETAIL_THROWS(TELUV_DETAIL_FATAL, expression)
#define TELUV_EXPECT_THROWS(expression)                                                            \
    TELUV_DETAIL_THROWS(TELUV_DETAIL_EXPECTATION, expression)

// Fails unless evaluating the expression throws an exception of the type (or one derived
// from it). The type is the last argument, so it may hold commas.
#define TELUV_DETAIL_THROWS_AS(mode, expression, ...)                                              \
    TELUV_DETAIL_THROWING(mode, #expression " throws " #__VA_ARGS__, expression,                     \
                        ::Teluv::Detail::CaughtIs<__VA_ARGS__>(#expression " throws " #__VA_ARGS__))
#define TELUV_CHECK_THROWS_AS(expression, ...)                                                     \
    TELUV_DETAIL_THROWS_AS(TELUV_DETAIL_FATAL, expression, __VA_ARGS__)
#define TELUV_EXPECT_THROWS_AS(expression, ...)                                                    \
    TELUV_DETAIL_THROWS_AS(TELUV_DETAIL_EXPECTATION, expression, __VA_ARGS__)

// Fails unless evaluating the expression throws a standard exception (or, with _AS, one of
// the type) whose what() is the text or is accepted by the matcher.
#define TELUV_DETAIL_THROWS_WITH_AS(mode, expression, message, ...)                                \
    TELUV_DETAIL_THROWING(mode, #expression " throws " #__VA_ARGS__ " with " #message, expression, \
                        ::Teluv::Detail::CaughtWith<__VA_ARGS__>(                                  \
                            #expression " throws " #__VA_ARGS__, (message)))
#define TELUV_CHECK_THROWS_WITH_AS(expression, message, ...)                                       \
    TELUV_DETAIL_THROWS_WITH_AS(TELUV_DETAIL_FATAL, expression, message, __VA_ARGS__)
#define TELUV_EXPECT_THROWS_WITH_AS(expression, message, ...)                                      \
    TELUV_DETAIL_THROWS_WITH_AS(TELUV_DETAIL_EXPECTATION, expression, message, __VA_ARGS__)

#define TELUV_DETAIL_THROWS_WITH(mode, expression, ...)                                            \
    TELUV_DETAIL_THROWING(mode, #expression " throws with " #__VA_ARGS__, expression,              \
                        ::Teluv::Detail::CaughtWith<std::exception>(#expression " throws",         \
                                                                    (__VA_ARGS__)))
#define TELUV_CHECK_THROWS_WITH(expression, ...)                                                   \
    TELUV_DETAIL_THROWS_WITH(TELUV_DETAIL_FATAL, expression, __VA_ARGS__)
#define TELUV_EXPECT_THROWS_WITH(expression, ...)                                                  \
    TELUV_DETAIL_THROWS_WITH(TELUV_DETAIL_EXPECTATION, expression, __VA_ARGS__)

// Fails when evaluating the expression throws; what it threw is the check's subject, not
// an accident, so an expectation goes on after it.
#define TELUV_DETAIL_NOTHROW(mode, ...)                                                            \
    TELUV_DETAIL_NOTHROW_I(mode, TELUV_DETAIL_JOIN(teluvDetailFailed_, __COUNTER__), __VA_ARGS__)
#define TELUV_DETAIL_NOTHROW_I(mode, label, ...)                                                   \
    TELUV_DETAIL_BLOCK(mode, #__VA_ARGS__ " throws nothing", label, try {                          \
        static_cast<void>(__VA_ARGS__);                                                            \
    } catch (...) {                                                                                \
        ::Teluv::Detail::Caught(#__VA_ARGS__ " throws nothing");                                   \
        goto label;                                                                                \
    } ::Teluv::CheckSupport::EndCheck(true);)
#define TELUV_CHECK_NOTHROW(...) TELUV_DETAIL_NOTHROW(TELUV_DETAIL_FATAL, __VA_ARGS__)
#define TELUV_EXPECT_NOTHROW(...) TELUV_DETAIL_NOTHROW(TELUV_DETAIL_EXPECTATION, __VA_ARGS__)
