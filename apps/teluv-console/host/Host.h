#pragma once

#include "host/SharedLibrary.h"

#include <optional>
#include <string>
#include <vector>

#include <Teluv/UTF16.h>

namespace Teluv
{
class CaseSelector;
class RunObserver;
class TestContext;
class TestDriver;
} // namespace Teluv

namespace TeluvConsole
{

// The host's side of the unit-testing library: loads it, starts it, loads the client
// test modules and installs their tests; on destruction stops it and unloads everything,
// modules first, unless it was left (Leave) for the end of the process.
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

    // The driver's listing, run and enumeration narrowed by a case selector, text going to
    // `output`, as "test.list" and "test.run" do for a path alone. Only once started.
    void List(const Teluv::UTF16String& path, Teluv::CaseSelector& selector,
              Teluv::UTF16OutputStream& output);
    void Run(const Teluv::UTF16String& path, Teluv::CaseSelector& selector,
             Teluv::UTF16OutputStream& output);
    void Enumerate(const Teluv::UTF16String& path, Teluv::CaseSelector& selector);

    // UnitTesting::Terminate, then the modules are unloaded in reverse order, then the
    // library. Harmless when nothing was started. For a command that asks for it: at the
    // end of the process, Leave.
    void Stop() noexcept;
    // For the end of the process: UnitTesting::Terminate, but the modules and the library
    // stay loaded until the process ends, so that a thread a case left running still finds
    // their code.
    void Leave() noexcept;

private:
    SharedLibrary mLibrary;
    std::vector<SharedLibrary> mModules;
    void (*mInitialize)() = nullptr;
    void (*mTerminate)() = nullptr;
    void (*mInstallRegisteredTests)() = nullptr;
    void (*mSetRunObserver)(Teluv::RunObserver*) = nullptr;
    // Members are called as functions taking the object first, as the Itanium C++ ABI
    // passes it.
    using SelectedWalk = void (*)(Teluv::TestDriver*, const Teluv::UTF16String&,
                                  Teluv::CaseSelector&);
    Teluv::TestDriver* (*mInstance)() = nullptr;
    Teluv::TestContext& (*mContext)(Teluv::TestDriver*) = nullptr;
    void (*mSetTraceOut)(Teluv::TestContext*, Teluv::UTF16OutputStream&) = nullptr;
    SelectedWalk mList = nullptr;
    SelectedWalk mRun = nullptr;
    SelectedWalk mEnumerate = nullptr;
    bool mStarted = false;
};

} // namespace TeluvConsole
