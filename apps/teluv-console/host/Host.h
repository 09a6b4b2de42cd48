#pragma once

#include "host/SharedLibrary.h"

#include <optional>
#include <string>
#include <vector>

namespace Teluv
{
class RunObserver;
}

namespace TeluvConsole
{

// The host's side of the unit-testing library: loads it, starts it, loads the client
// test modules and installs their tests; on destruction stops it and unloads everything,
// modules first.
class Host
{
public:
    Host() = default;
    ~Host();

    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    // Loads the library (`library`, or the one installed beside this program) and calls
    // UnitTesting::Initialize. False with `error` set when it cannot.
    bool Start(const std::optional<std::string>& library, std::string& error);
    // Loads one client module; its static initialisation registers its tests.
    bool LoadModule(const std::string& path, std::string& error);
    // TestRegistry::InstallRegisteredTests. False with `error` set when a factory threw.
    bool InstallTests(std::string& error);
    void SetRunObserver(Teluv::RunObserver* observer);

    // UnitTesting::Terminate, then the modules are unloaded in reverse order, then the
    // library. Harmless when nothing was started.
    void Stop() noexcept;

private:
    SharedLibrary mLibrary;
    std::vector<SharedLibrary> mModules;
    void (*mInitialize)() = nullptr;
    void (*mTerminate)() = nullptr;
    void (*mInstallRegisteredTests)() = nullptr;
    void (*mSetRunObserver)(Teluv::RunObserver*) = nullptr;
    bool mStarted = false;
};

} // namespace TeluvConsole
