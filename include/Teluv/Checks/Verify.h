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

// `Reporter{where} = Streamed() << ...`: the assignment binds more loosely than the
// stream, so the pending failure is reported once its message is complete.
struct Reporter
{
    Location where;
    void operator=(const Streamed&) const { CheckSupport::ReportPending(where); }
};

// The same for a failure that always ends the run (TELUV_FAIL).
struct FatalReporter
{
    Location where;
    [[noreturn]] void operator=(const Streamed&) const { CheckSupport::FailPending(where); }
};

} // namespace Detail
} // namespace Teluv

// Around the evaluation of a check: the expression is compiled twice, taken apart and as
// written, and the warnings a comparison written in the check would draw (a C string
// compared with a literal, which the check compares as text; integers of two signs, which
// it compares by value; floating-point ==, which it leaves to the user's choice of check)
// would otherwise come from the copy the check does not evaluate, or point into this
// header. Statements, not expressions, as GCC takes a pragma only between statements.
#if defined(__clang__)
#define TELUV_DETAIL_QUIET_BEGIN                                                                   \
    _Pragma("clang diagnostic push")                                                               \
    _Pragma("clang diagnostic ignored \"-Wunknown-warning-option\"")                              \
    _Pragma("clang diagnostic ignored \"-Woverloaded-shift-op-parentheses\"")                     \
    _Pragma("clang diagnostic ignored \"-Wstring-compare\"")                                      \
    _Pragma("clang diagnostic ignored \"-Waddress\"")                                             \
    _Pragma("clang diagnostic ignored \"-Wtautological-compare\"")                                \
    _Pragma("clang diagnostic ignored \"-Wsign-compare\"")                                        \
    _Pragma("clang diagnostic ignored \"-Wfloat-equal\"")                                         \
    _Pragma("clang diagnostic ignored \"-Wparentheses\"")                                         \
    _Pragma("clang diagnostic ignored \"-Wenum-compare\"")
#define TELUV_DETAIL_QUIET_END _Pragma("clang diagnostic pop")
#else
#define TELUV_DETAIL_QUIET_BEGIN                                                                   \
    _Pragma("GCC diagnostic push")                                                                 \
    _Pragma("GCC diagnostic ignored \"-Waddress\"")                                               \
    _Pragma("GCC diagnostic ignored \"-Wsign-compare\"")                                          \
    _Pragma("GCC diagnostic ignored \"-Wfloat-equal\"")                                           \
    _Pragma("GCC diagnostic ignored \"-Wbool-compare\"")                                          \
    _Pragma("GCC diagnostic ignored \"-Wparentheses\"")                                           \
    _Pragma("GCC diagnostic ignored \"-Wenum-compare\"")                                          \
    _Pragma("GCC diagnostic ignored \"-Wtautological-compare\"")                                  \
    _Pragma("GCC diagnostic ignored \"-Wint-in-bool-context\"")
#define TELUV_DETAIL_QUIET_END _Pragma("GCC diagnostic pop")
#endif

// The check `check` (its text, for what its expression throws) passes when `condition`,
// evaluated once, is true; on failure, `condition` has made the pending failure. The
// switch keeps an `else` written after the check from meeting its `if`; the failure is
// reached by a jump, from a false condition or from the handler.
#define TELUV_DETAIL_VERIFY(mode, check, ...)                                                      \
    TELUV_DETAIL_VERIFY_I(mode, check, TELUV_DETAIL_JOIN(teluvDetailFailed_, __COUNTER__),         \
                          __VA_ARGS__)
#define TELUV_DETAIL_VERIFY_I(mode, check, label, ...)                                             \
    switch (0)                                                                                     \
    case 0:                                                                                        \
    default:                                                                                       \
        if (true)                                                                                  \
        {                                                                                          \
            TELUV_DETAIL_QUIET_BEGIN                                                               \
            try                                                                                    \
            {                                                                                      \
                if (__VA_ARGS__)                                                                   \
                {                                                                                  \
                }                                                                                  \
                else                                                                               \
                {                                                                                  \
                    goto label;                                                                    \
                }                                                                                  \
            }                                                                                      \
            catch (...)                                                                            \
            {                                                                                      \
                ::Teluv::Detail::NoteThrown(check);                                                \
                goto label;                                                                        \
            }                                                                                      \
            TELUV_DETAIL_QUIET_END                                                                 \
        }                                                                                          \
        else                                                                                       \
        label:                                                                                     \
            ::Teluv::Detail::Reporter{TELUV_DETAIL_LOCATION(mode)} = ::Teluv::Detail::Streamed()
