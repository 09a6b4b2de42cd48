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
//   Checks/Failures.h    TELUV_FAIL, TELUV_ADD_FAILURE, TELUV_STATIC_CHECK, TELUV_CHECK_MODE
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
#include <Teluv/Checks/Failures.h>
#include <Teluv/Checks/Floating.h>
#include <Teluv/Checks/Matchers.h>
#include <Teluv/Checks/Relations.h>
#include <Teluv/Checks/Report.h>
#include <Teluv/Checks/Values.h>
#include <Teluv/Checks/Verify.h>
