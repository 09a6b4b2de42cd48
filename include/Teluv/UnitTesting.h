#pragma once

// Everything a client module needs to write, group and register tests.
#include <Teluv/Export.h>
#include <Teluv/RunObserver.h>
#include <Teluv/Test.h>
#include <Teluv/TestCaseBase.h>
#include <Teluv/TestContext.h>
#include <Teluv/TestFailure.h>
#include <Teluv/TestFunction.h>
#include <Teluv/TestSuite.h>
#include <Teluv/TestVisitor.h>
#include <Teluv/UTF16.h>

