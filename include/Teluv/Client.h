#pragma once

// What a test file needs: the macros that write, group and register cases, the checks and
// the printing of their values, and the library's calls behind them. It brings none of the
// standard library's strings, containers or streams, so that a file of cases compiles in
// little more than its own time. Heavier parts have headers of their own:
//   <Teluv/Checks/Matchers.h>  TELUV_CHECK_THAT and the matchers
//   <Teluv/Checks/Death.h>     TELUV_CHECK_EXITS, TELUV_CHECK_KILLED, TELUV_CHECK_DEATH
//   <Teluv/TestSuite.h>, <Teluv/TestFunction.h>, <Teluv/TestRegistry.h>, <Teluv/TestFailure.h>
//                              the test tree's classes, for cases made at run time
//   <Teluv/Host.h>             the host's side: driver, context, observers, selection
// <Teluv/UnitTesting.h> is all of them.
#include <Teluv/Checks/CaseRun.h>
#include <Teluv/Checks/Context.h>
#include <Teluv/Checks/Exceptions.h>
#include <Teluv/Checks/Failures.h>
#include <Teluv/Checks/Floating.h>
#include <Teluv/Checks/Relations.h>
#include <Teluv/Checks/Report.h>
#include <Teluv/Checks/Values.h>
#include <Teluv/Checks/Verify.h>
#include <Teluv/Exception.h>
#include <Teluv/Export.h>
#include <Teluv/Registration.h>
#include <Teluv/Sections.h>
