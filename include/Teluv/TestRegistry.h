#pragma once

#include <Teluv/Export.h>
#include <Teluv/TestFactory.h>
#include <Teluv/UTF16String.h>

namespace Teluv
{

// Client modules register their tests here, typically from their own static
// initialisation; the host installs them into the driver's root suite.
namespace TestRegistry
{

// Keeps `factory` under `path`, a plain key: it decides only whether the registration is
// taken and where it sorts. The first registration of a path wins; later ones with the
// same path are dropped silently. The factory is not called here.
TELUV_API void RegisterTest(const UTF16String& path, TestFactory factory);

// Withdraws the registration of `path` if it still holds `factory`; anything else changes
// nothing. A module that registers from its static initialisation calls this from its
// static destruction, so that no factory of an unloaded module stays behind. A test the
// factory already made stays in the tree: end the driver before unloading the module.
TELUV_API void UnregisterTest(const UTF16String& path, TestFactory factory);

// Appends each registered test to the root suite, in ascending order of path (code units
// compared as unsigned numbers, so capitals sort before small letters and a path before
// every longer one that begins with it), creating the driver first if need be. A factory
// is called once per driver: a second call installs only what is not in the tree yet (a
// later registration, or one whose factory threw), and after TestDriver::Terminate the
// next call makes every test anew for the new driver. What a factory throws passes out;
// the tests installed before it stay. A factory that returns null is reported with
// std::invalid_argument in the same way.
TELUV_API void InstallRegisteredTests();

} // namespace TestRegistry
} // namespace Teluv
