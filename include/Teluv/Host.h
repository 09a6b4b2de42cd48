#pragma once

// What the host and the tools that drive runs use: the driver and its context, the run's
// observers, the selection of cases, walks of the tree, the UTF-16 stream, and starting and
// stopping the library.
#include <Teluv/CaseSelector.h>
#include <Teluv/Export.h>
#include <Teluv/RunObserver.h>
#include <Teluv/TestContext.h>
#include <Teluv/TestDriver.h>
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
