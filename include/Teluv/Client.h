#pragma once

// What a test file needs: the macros that write, group and register cases, the checks and
// the printing of their values, and the classes and calls that register cases at run time.
// Nothing of the host's side (the driver, the run's context and observers, selection, the
// UTF-16 stream), so that the file compiles in a fraction of the time; <Teluv/Host.h> has
// those, and <Teluv/UnitTesting.h> both.
#include <Teluv/Checks.h>
#include <Teluv/DisabledTestCase.h>
#include <Teluv/Export.h>
#include <Teluv/Registration.h>
#include <Teluv/Sections.h>
#include <Teluv/Test.h>
#include <Teluv/TestCaseBase.h>
#include <Teluv/TestFailure.h>
#include <Teluv/TestFunction.h>
#include <Teluv/TestRegistry.h>
#include <Teluv/TestSuite.h>
#include <Teluv/UTF16String.h>
