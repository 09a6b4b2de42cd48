#pragma once

// Everything: what a test file needs (<Teluv/Client.h>), the checks with their own headers
// (matchers, death checks), the test tree's classes and what the host uses (<Teluv/Host.h>).
// A test file that uses none of those compiles faster with <Teluv/Client.h> alone.
#include <Teluv/Checks.h>
#include <Teluv/Client.h>
#include <Teluv/DisabledTestCase.h>
#include <Teluv/Host.h>
#include <Teluv/Test.h>
#include <Teluv/TestCaseBase.h>
#include <Teluv/TestFailure.h>
#include <Teluv/TestFunction.h>
#include <Teluv/TestRegistry.h>
#include <Teluv/TestSuite.h>
#include <Teluv/UTF16String.h>
