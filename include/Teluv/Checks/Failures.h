#pragma once

// TELUV_FAIL and TELUV_ADD_FAILURE, TELUV_STATIC_CHECK, and TELUV_CHECK_MODE, which gives
// any form of check any mode.
#include <Teluv/Checks/Report.h>
#include <Teluv/Checks/Verify.h>

namespace Teluv
{
namespace TELUV_DETAIL_LOCAL Detail
{

inline Chars FailText()
{
    return {};
}
inline Chars FailText(Chars message)
{
    return message;
}

// TELUV_FAIL and TELUV_ADD_FAILURE: their message, then what is streamed after it (which is
// made first, being the assignment's right side).
struct FailureReporter
{
    Chars message;
    Location where;
    void operator=(const Streamed&) const { CheckSupport::ReportJoined(message, where); }
};

struct FatalFailureReporter
{
    Chars message;
    Location where;
    [[noreturn]] void operator=(const Streamed&) const
    {
        CheckSupport::FailPending(message, where);
    }
};

} // namespace Detail
} // namespace Teluv

// Fails with the message (none, a C string or a std::string or std::string_view),
// followed by whatever is streamed after it: TELUV_FAIL() << "row " << index.
// TELUV_ADD_FAILURE records it as an expectation and goes on.
#define TELUV_FAIL(...)                                                                            \
    ::Teluv::Detail::FatalFailureReporter{(::Teluv::Detail::FailText(__VA_ARGS__)),                \
                                          TELUV_DETAIL_PLACE(TELUV_DETAIL_FATAL)} =             \
        ::Teluv::Detail::Streamed()
#define TELUV_DETAIL_FAILURE(mode, ...)                                                            \
    ::Teluv::Detail::FailureReporter{(::Teluv::Detail::FailText(__VA_ARGS__)),                     \
                                     TELUV_DETAIL_PLACE(mode)} = ::Teluv::Detail::Streamed()
#define TELUV_ADD_FAILURE(...) TELUV_DETAIL_FAILURE(TELUV_DETAIL_EXPECTATION, __VA_ARGS__)

// Checked when the file is compiled: fails to compile, with the expression in the error,
// when the constant expression is false.
#define TELUV_STATIC_CHECK(...) static_assert((__VA_ARGS__), "TELUV_STATIC_CHECK(" #__VA_ARGS__ ")")

// Any form of check in any mode: TELUV_CHECK_MODE(CONTINUING, EQ, a, b) is TELUV_EXPECT_EQ(a, b)
// that also goes on when `a` or `b` throws, the exception being its failure. The modes:
// FATAL (the TELUV_CHECK_ forms), EXPECTATION (the TELUV_EXPECT_ forms) and CONTINUING (see
// Teluv::CheckMode). The forms: TRUE and FALSE (TELUV_CHECK, TELUV_CHECK_FALSE), EQ, NE, LT,
// LE, GT, GE, SAME, NOT_SAME, NEAR, APPROX, ULP, THAT, THROWS, THROWS_AS, THROWS_WITH,
// THROWS_WITH_AS, NOTHROW, EXITS, KILLED, DEATH, and FAILURE (TELUV_ADD_FAILURE, with an
// optional message). Each takes the arguments of its TELUV_CHECK_ macro and a message
// streamed after it. The compatibility headers are made of these.
#define TELUV_CHECK_MODE(mode, form, ...) TELUV_DETAIL_##form(TELUV_DETAIL_##mode, __VA_ARGS__)
