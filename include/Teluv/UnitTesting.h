#pragma once

// Everything a client module needs to write, group and register tests.
#include <Teluv/CaseSelector.h>
#include <Teluv/Checks.h>
#include <Teluv/DisabledTestCase.h>
#include <Teluv/Export.h>
#include <Teluv/Registration.h>
#include <Teluv/RunObserver.h>
#include <Teluv/Sections.h>
#include <Teluv/Test.h>
#include <Teluv/TestCaseBase.h>
#include <Teluv/TestContext.h>
#include <Teluv/TestDriver.h>
#include <Teluv/TestFailure.h>
#include <Teluv/TestFunction.h>
#include <Teluv/TestRegistry.h>
#include <Teluv/TestSuite.h>
#include <Teluv/TestVisitor.h>
#include <Teluv/UTF16.h>

// Starting and stopping the library inside its host.
namespace Teluv::UnitTesting
{

// Offers "test.run" and then "test.list" to the host's developer console. Makes no driver
// and installs no tests (the host calls TestRegistry::InstallRegisteredTests for that).
TELUV_API void Initialize();

// Withdraws "test.run" and then "test.list", then destroys the driver with every installed
// test. Must not be called while a command runs. Initialize may follow again.
TELUV_API void Terminate();

} // namespace Teluv::UnitTesting
