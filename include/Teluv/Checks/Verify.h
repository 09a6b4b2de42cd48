#pragma once

// The statement every check and expectation expands to. It evaluates the check once; when
// the check fails (or its expression throws), the text streamed after it is made and the
// failure reported with it:
//
//   TELUV_EXPECT_EQ(parse(row.text), row.value) << "row " << index;
//
// The check is one statement, safe in an unbraced if. What is streamed is made only when
// the check fails.
#include <Teluv/Checks/Report.h>
#include <Teluv/Checks/Values.h>

namespace Teluv
{
namespace TELUV_DETAIL_LOCAL Detail
{

using CheckSupport::NoteThrown;

// Text streamed into a failed check; it goes into the thread's pending failure, so that
// the check's statement declares nothing and costs nothing to destroy.
struct Streamed
{
    template <class T>
    const Streamed& operator<<(const T& value) const
    {
        AppendStreamed(CheckSupport::CurrentFailure().message, value);
        return *this;
    }
};

// `Reporter() = Streamed() << ...`: the assignment binds more loosely than the stream, so
// the pending failure is reported once its message is complete, at the active check's place.
struct Reporter
{
    const char* function; // where the check is written; in a case's body, the case's name
    void operator=(const Streamed&) const { CheckSupport::ReportActive(function); }
};

} // namespace Detail
} // namespace Teluv

// The check `check` (its text) passes when `condition`, evaluated once, is true; before it
// is false, it has made the pending failure. The switch keeps an `else` written after the
// check from meeting its `if`.
//
// While the condition is evaluated, the check is the thread's active check (BeginCheck),
// so that an exception its expression throws is charged to it by the run of the case,
// which it ends. A check that goes on after an exception (CheckMode::Continuing) catches it
// instead: a handler, like a jump, in every check would make a file of checks compile far
// more slowly.
#define TELUV_DETAIL_VERIFY(mode, check, ...)                                                      \
    TELUV_DETAIL_VERIFY_ENDING(mode, check, ::Teluv::CheckSupport::EndCheck(__VA_ARGS__))
// The same for a condition that ends the check itself (EndCheck).
#define TELUV_DETAIL_VERIFY_ENDING(mode, check, ...)                                               \
    TELUV_DETAIL_CHOOSE(TELUV_DETAIL_GUARDED(mode))(TELUV_DETAIL_VERIFY_CAUGHT,                    \
                                                    TELUV_DETAIL_VERIFY_WATCHED)                   \
    (mode, check, TELUV_DETAIL_JOIN(teluvDetailFailed_, __COUNTER__), __VA_ARGS__)
// The same for a condition that begins the check itself, unless the check catches
// (TELUV_DETAIL_HOLDS): the cheapest form, for the checks a file holds most of.
#define TELUV_DETAIL_VERIFY_STARTED(mode, check, ...)                                              \
    TELUV_DETAIL_CHOOSE(TELUV_DETAIL_GUARDED(mode))(TELUV_DETAIL_VERIFY_CAUGHT,                    \
                                                    TELUV_DETAIL_VERIFY_SELF)                      \
    (mode, check, TELUV_DETAIL_JOIN(teluvDetailFailed_, __COUNTER__), __VA_ARGS__)
#define TELUV_DETAIL_VERIFY_SELF(mode, check, label, ...)                                          \
    switch (0)                                                                                     \
    case 0:                                                                                        \
    default:                                                                                       \
        if (__VA_ARGS__)                                                                           \
        {                                                                                          \
        }                                                                                          \
        else                                                                                       \
            TELUV_DETAIL_REPORT()

#define TELUV_DETAIL_BEGIN(mode, check)                                                            \
    ::Teluv::CheckSupport::BeginCheck(TELUV_DETAIL_SITE(mode, check))
#define TELUV_DETAIL_REPORT()                                                                      \
    ::Teluv::Detail::Reporter{TeluvDetailCaseName != nullptr ? TeluvDetailCaseName : __func__} =   \
        ::Teluv::Detail::Streamed()

#define TELUV_DETAIL_VERIFY_WATCHED(mode, check, label, ...)                                       \
    switch (0)                                                                                     \
    case 0:                                                                                        \
    default:                                                                                       \
        if (TELUV_DETAIL_BEGIN(mode, check), __VA_ARGS__)                                          \
        {                                                                                          \
        }                                                                                          \
        else                                                                                       \
            TELUV_DETAIL_REPORT()

// A check whose body begins it, in a block that may throw; the body jumps to `label` to
// report the pending failure.
#define TELUV_DETAIL_BLOCK(mode, check, label, ...)                                                \
    switch (0)                                                                                     \
    case 0:                                                                                        \
    default:                                                                                       \
        if (true)                                                                                  \
        {                                                                                          \
            TELUV_DETAIL_BEGIN(mode, check);                                                       \
            __VA_ARGS__                                                                            \
        }                                                                                          \
        else                                                                                       \
        label:                                                                                     \
            TELUV_DETAIL_REPORT()

// Goes on when the condition holds, to `label` when not.
#define TELUV_DETAIL_HOLDS_OR_GOTO(label, ...)                                                     \
    if (__VA_ARGS__)                                                                               \
    {                                                                                              \
    }                                                                                              \
    else                                                                                           \
    {                                                                                              \
        goto label;                                                                                \
    }

#define TELUV_DETAIL_VERIFY_CAUGHT(mode, check, label, ...)                                        \
    TELUV_DETAIL_BLOCK(mode, check, label, try {                                                   \
        TELUV_DETAIL_HOLDS_OR_GOTO(label, __VA_ARGS__)                                             \
    } catch (...) {                                                                                \
        ::Teluv::Detail::NoteThrown(check);                                                        \
        goto label;                                                                                \
    })
