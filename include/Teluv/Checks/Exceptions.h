#pragma once

// Checks of what an expression throws. Their messages say what was wanted and what came:
// the type thrown (demangled) and, for a standard exception, its what(); or that nothing
// was thrown. A failed check inside the expression, and any other exception of the
// library's family (TestError among them), is the case's own outcome and passes through
// unchanged rather than being taken for what the expression threw.
#include <Teluv/Checks/Matchers.h>
#include <Teluv/Checks/Report.h>
#include <Teluv/Checks/Values.h>
#include <Teluv/TestFailure.h>

#include <exception>
#include <string>
#include <string_view>

namespace Teluv
{
namespace CheckSupport
{

// Called in a handler. Rethrows a failed check or an exception of the library's family,
// which are the case's own outcome; returns for anything else.
TELUV_API void RethrowOutcome();
// ": "<what>"", quoted as the checks quote text.
TELUV_API void AppendWhat(std::string& out, const char* what);
// Called in a handler: reports "<check> (threw <what was caught>)", unless RethrowOutcome
// rethrows it.
TELUV_API void ReportCaught(const char* check, const Location& where);
TELUV_API void ReportNothingThrown(const char* check, const Location& where);

} // namespace CheckSupport

namespace TELUV_DETAIL_LOCAL Detail
{

using CheckSupport::AppendCaught;
using CheckSupport::AppendCaughtType;
using CheckSupport::AppendWhat;
using CheckSupport::ReportCaught;
using CheckSupport::ReportNothingThrown;
using CheckSupport::RethrowOutcome;

template <class Type>
void CheckCaughtIs(const char* check, const Location& where)
{
    try
    {
        throw;
    }
    catch (const Type&)
    {
        return;
    }
    catch (...)
    {
        ReportCaught(check, where);
    }
}

// A message is compared as text, or given to a matcher as a std::string_view.
template <class Expected>
bool MessageMatches(const Expected& expected, const char* what)
{
    const std::string_view message(what != nullptr ? what : "");
    if constexpr (IsMatcher<Expected>::value)
    {
        return static_cast<bool>(expected.Match(message));
    }
    else
    {
        static_assert(std::is_same_v<TextCharacter<Expected>, char>,
                      "a message is narrow text or a matcher");
        const auto text = TextOf(expected);
        return text.has_value() && *text == message;
    }
}

template <class Expected>
void AppendWantedMessage(std::string& out, const Expected& expected)
{
    if constexpr (IsMatcher<Expected>::value)
    {
        out += " with a message that ";
        out += expected.Describe();
    }
    else
    {
        out += " with the message ";
        AppendValue(out, expected);
    }
}

template <class Type, class Expected>
void CheckCaughtWith(const char* check, const Expected& expected, const Location& where)
{
    std::string description = check;
    AppendWantedMessage(description, expected);
    try
    {
        throw;
    }
    catch (const Type& caught)
    {
        if (MessageMatches(expected, caught.what()))
        {
            return;
        }
        description += " (threw ";
        AppendCaughtType(description);
        AppendWhat(description, caught.what());
        description += ')';
        Report(description, where);
    }
    catch (...)
    {
        ReportCaught(description.c_str(), where);
    }
}

} // namespace Detail
} // namespace Teluv

// Runs `handler` in a handler for whatever `expression` throws, and reports `check` when
// it throws nothing.
#define TELUV_DETAIL_THROWS(fatal, check, expression, handler)                                     \
    do                                                                                             \
    {                                                                                              \
        bool teluvDetailThrew = false;                                                             \
        try                                                                                        \
        {                                                                                          \
            static_cast<void>(expression);                                                         \
        }                                                                                          \
        catch (...)                                                                                \
        {                                                                                          \
            teluvDetailThrew = true;                                                               \
            handler;                                                                               \
        }                                                                                          \
        if (!teluvDetailThrew)                                                                     \
        {                                                                                          \
            ::Teluv::Detail::ReportNothingThrown(check, TELUV_DETAIL_LOCATION(fatal));             \
        }                                                                                          \
    } while (false)

// Fails unless evaluating the expression throws something.
#define TELUV_DETAIL_THROWS_ANY(fatal, expression)                                                 \
    TELUV_DETAIL_THROWS(fatal, #expression " throws", expression, ::Teluv::Detail::RethrowOutcome())
#define TELUV_CHECK_THROWS(expression) TELUV_DETAIL_THROWS_ANY(true, expression)
#define TELUV_EXPECT_THROWS(expression) TELUV_DETAIL_THROWS_ANY(false, expression)

// Fails unless evaluating the expression throws an exception of the type (or one derived
// from it). The type is the last argument, so it may hold commas.
#define TELUV_DETAIL_THROWS_AS(fatal, expression, ...)                                             \
    TELUV_DETAIL_THROWS(fatal, #expression " throws " #__VA_ARGS__, expression,                    \
                        ::Teluv::Detail::CheckCaughtIs<__VA_ARGS__>(                               \
                            #expression " throws " #__VA_ARGS__, TELUV_DETAIL_LOCATION(fatal)))
#define TELUV_CHECK_THROWS_AS(expression, ...) TELUV_DETAIL_THROWS_AS(true, expression, __VA_ARGS__)
#define TELUV_EXPECT_THROWS_AS(expression, ...)                                                    \
    TELUV_DETAIL_THROWS_AS(false, expression, __VA_ARGS__)

// Fails unless evaluating the expression throws a standard exception (or, with _AS, one of
// the type) whose what() is the text or is accepted by the matcher.
#define TELUV_DETAIL_THROWS_WITH_AS(fatal, expression, message, ...)                               \
    TELUV_DETAIL_THROWS(                                                                           \
        fatal, #expression " throws " #__VA_ARGS__ " with " #message, expression,                  \
        ::Teluv::Detail::CheckCaughtWith<__VA_ARGS__>(#expression " throws " #__VA_ARGS__,         \
                                                      (message), TELUV_DETAIL_LOCATION(fatal)))
#define TELUV_CHECK_THROWS_WITH_AS(expression, message, ...)                                       \
    TELUV_DETAIL_THROWS_WITH_AS(true, expression, message, __VA_ARGS__)
#define TELUV_EXPECT_THROWS_WITH_AS(expression, message, ...)                                      \
    TELUV_DETAIL_THROWS_WITH_AS(false, expression, message, __VA_ARGS__)

#define TELUV_DETAIL_THROWS_WITH(fatal, expression, ...)                                           \
    TELUV_DETAIL_THROWS(fatal, #expression " throws with " #__VA_ARGS__, expression,               \
                        ::Teluv::Detail::CheckCaughtWith<std::exception>(                          \
                            #expression " throws", (__VA_ARGS__), TELUV_DETAIL_LOCATION(fatal)))
#define TELUV_CHECK_THROWS_WITH(expression, ...)                                                   \
    TELUV_DETAIL_THROWS_WITH(true, expression, __VA_ARGS__)
#define TELUV_EXPECT_THROWS_WITH(expression, ...)                                                  \
    TELUV_DETAIL_THROWS_WITH(false, expression, __VA_ARGS__)

// Fails when evaluating the expression throws.
#define TELUV_DETAIL_NOTHROW(fatal, ...)                                                           \
    do                                                                                             \
    {                                                                                              \
        try                                                                                        \
        {                                                                                          \
            static_cast<void>(__VA_ARGS__);                                                        \
        }                                                                                          \
        catch (...)                                                                                \
        {                                                                                          \
            ::Teluv::Detail::ReportCaught(#__VA_ARGS__ " throws nothing",                          \
                                          TELUV_DETAIL_LOCATION(fatal));                           \
        }                                                                                          \
    } while (false)
#define TELUV_CHECK_NOTHROW(...) TELUV_DETAIL_NOTHROW(true, __VA_ARGS__)
#define TELUV_EXPECT_NOTHROW(...) TELUV_DETAIL_NOTHROW(false, __VA_ARGS__)
