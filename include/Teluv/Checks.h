#pragma once

// Check macros for test cases and the helpers they use, by concern:
//   Checks/Report.h      where a failure goes: thrown at once by a check (TELUV_CHECK_...),
//                        recorded by an expectation (TELUV_EXPECT_...)
//   Checks/Values.h      how values are written, and how to write a type of your own
//   Checks/Relations.h   TELUV_CHECK(expression), TELUV_CHECK_EQ and their kin
//   Checks/Floating.h    TELUV_CHECK_NEAR, TELUV_CHECK_APPROX
//   Checks/Matchers.h    TELUV_CHECK_THAT and the matchers
//   Checks/Exceptions.h  TELUV_CHECK_THROWS..., TELUV_CHECK_NOTHROW
//   Checks/Context.h     TELUV_INFO, TELUV_CAPTURE, TELUV_SCOPED_TRACE
//   Checks/Death.h       TELUV_CHECK_EXITS, TELUV_CHECK_KILLED, TELUV_CHECK_DEATH
//   Checks/CaseRun.h     one run of a case: expectations, sections, escaped exceptions
// A failed check throws the TestFailure that ThrowTestFailure makes, with the file, line and
// function of the check filled in, so checks work in any function a case calls. What these
// headers define is compiled into the client module and none of it is exported from it;
// the work behind them is in the library (Teluv::CheckSupport), compiled once. The headers
// compile as C++17 as well as C++20.
#include <Teluv/Checks/CaseRun.h>
#include <Teluv/Checks/Context.h>
#include <Teluv/Checks/Death.h>
#include <Teluv/Checks/Exceptions.h>
#include <Teluv/Checks/Floating.h>
#include <Teluv/Checks/Matchers.h>
#include <Teluv/Checks/Relations.h>
#include <Teluv/Checks/Report.h>
#include <Teluv/Checks/Values.h>

#include <Teluv/Checks/Verify.h>

#include <string_view>

namespace Teluv
{
namespace TELUV_DETAIL_LOCAL Detail
{

inline std::string_view FailText()
{
    return {};
}
inline std::string_view FailText(const char* message)
{
    return message != nullptr ? message : "";
}
inline std::string_view FailText(std::string_view message)
{
    return message;
}

// TELUV_FAIL and TELUV_ADD_FAILURE: their message, then what is streamed after it (which is
// made first, being the assignment's right side).
struct FailureReporter
{
    std::string_view message;
    Location where;
    void operator=(const Streamed&) const { CheckSupport::ReportJoined(message, where); }
};

struct FatalFailureReporter
{
    std::string_view message;
    Location where;
    [[noreturn]] void operator=(const Streamed&) const
    {
        CheckSupport::FailPending(message, where);
    }
};

} // namespace Detail
} // namespace Teluv

// Fails with the message (none, a C string or anything that converts to std::string_view),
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
