#pragma once

#include "host/ModuleFile.h"
#include "host/SharedLibrary.h"

#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

#include <Teluv/UTF16.h>

namespace Teluv
{
class CaseSelector;
class CaseReportObserver;
class RunObserver;
class TestContext;
class TestDriver;
} // namespace Teluv

namespace TeluvConsole
{

// The host's side of the unit-testing library: loads it, starts it, loads the client
// test modules and installs their tests; on destruction stops it and unloads everything,
// modules first, unless it was left (Leave) for the end of the process. It can also end
// the test world and build it again from the modules' current files (a reload), in the
// same process.
class Host
{
public:
    struct Module
    {
        std::string path;    // as given
        timespec modified{}; // the file's modification time when it was loaded
        FileIdentity identity; // the file as it was when it was loaded
        bool loaded = false; // false after a reload in which it failed
    };

    Host() = default;
    ~Host();

    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    // Loads the library (`library`, or the one installed beside this program) and calls
    // UnitTesting::Initialize. False with `error` set when it cannot.
    bool Start(const std::optional<std::string>& library, std::string& error);
    // The path Start loads for `library`: it, or the one installed beside this program,
    // or failing that the bare file name for the loader's search.
    static std::string LibraryPath(const std::optional<std::string>& library);
    // Loads one client module; its static initialisation registers its tests. A module that
    // registers no test, or a path an earlier one took, is warned about; with
    // `requireTests` the first is an error instead, and the module is unloaded again. A
    // module whose static initialisation throws or aborts ends the process with status 2,
    // after a line naming it.
    bool LoadModule(const std::string& path, std::string& error, bool requireTests = false);
    // Ends the test world and builds it again without the module named by `which` (a path
    // as given, or its file name).
    bool UnloadModule(const std::string& which, std::string& error);
    // Ends the test world, unloads every module and the library, makes sure that they left
    // the process, loads them again from their files and installs the tests. When one
    // cannot be loaded, nothing of the attempt stays: the library runs with no module until
    // the next reload. False with `error` set then, or when a module cannot leave the
    // process (the world is left as it was).
    bool Reload(std::string& error);
    // True when `which` names a loaded module (see UnloadModule); `error` says why not.
    bool Names(const std::string& which, std::string& error) const;
    const std::vector<Module>& Modules() const noexcept { return mWanted; }
    // False after a reload that failed, until one succeeds.
    bool TestsInstalled() const noexcept { return mInstalledAll; }
    // Where warnings go ("module 'x.so' registers no test"), one line each.
    void SetWarningSink(std::function<void(const std::string&)> sink) { mWarn = std::move(sink); }
    // TestRegistry::InstallRegisteredTests. False with `error` set when a factory threw.
    bool InstallTests(std::string& error);
    // The library's observers of runs and of case reports; either may be null.
    void SetRunObserver(Teluv::RunObserver* observer,
                        Teluv::CaseReportObserver* reports = nullptr);

    // The driver's listing, run and enumeration narrowed by a case selector, text going to
    // `output`, as "test.list" and "test.run" do for a path alone. Only once started.
    void List(const Teluv::UTF16String& path, Teluv::CaseSelector& selector,
              Teluv::UTF16OutputStream& output);
    void Run(const Teluv::UTF16String& path, Teluv::CaseSelector& selector,
             Teluv::UTF16OutputStream& output);
    // --brief: Run leaves out the "Running: " line and the log of every case
    // (TestDriver::RunBrief); whoever observes the run writes those of the failed ones.
    void SetBrief(bool brief) noexcept { mBrief = brief; }
    // A run of the path's cases in the order of `order`, indexes as Enumerate offers them
    // (TestDriver::RunInOrder); `selector` is asked of each just before it runs.
    void RunInOrder(const Teluv::UTF16String& path, const std::vector<std::size_t>& order,
                    Teluv::CaseSelector& selector, Teluv::UTF16OutputStream& output);
    void Enumerate(const Teluv::UTF16String& path, Teluv::CaseSelector& selector);
    // The shown names ("Sample.Math.Add") of every installed case, in tree order, as UTF-8.
    std::vector<std::string> InstalledCases();
    // Counts the installations, so that whoever keeps a copy of the tree sees it changed.
    std::size_t Installations() const noexcept { return mInstallations; }

    // UnitTesting::Terminate, then the modules are unloaded in reverse order, then the
    // library. Harmless when nothing was started. For a command that asks for it: at the
    // end of the process, Leave.
    void Stop() noexcept;
    // For the end of the process: UnitTesting::Terminate, but the modules and the library
    // stay loaded until the process ends, so that a thread a case left running still finds
    // their code.
    void Leave() noexcept;

private:
    struct Loaded
    {
        SharedLibrary library;
        ModuleFile file;
        dev_t device = 0; // of the file mapped, to find it in the process after an unload
        ino_t inode = 0;
        std::size_t wanted = 0; // index into mWanted
    };
    bool LoadLibrary(std::string& error);
    bool Load(std::size_t wanted, std::string& error, bool requireTests);
    // Unloads every module and the library; false with `error` naming what stayed.
    bool UnloadAll(std::string& error);
    // Reload, leaving out mWanted[without] unless that is past the end.
    bool Rebuild(std::string& error, std::size_t without);
    bool Find(const std::string& which, std::size_t& index, std::string& error) const;
    void Warn(const std::string& message) const;

    std::string mLibraryPath;
    SharedLibrary mLibrary;
    ModuleFile mLibraryFile;
    dev_t mLibraryDevice = 0;
    ino_t mLibraryInode = 0;
    std::vector<Loaded> mModules;
    std::vector<Module> mWanted;
    // Every registered path and the module that took it first.
    std::vector<std::pair<Teluv::UTF16String, std::string>> mTaken;
    std::function<void(const std::string&)> mWarn;
    Teluv::RunObserver* mObserver = nullptr;
    Teluv::CaseReportObserver* mReportObserver = nullptr;
    bool mInstalledAll = true;
    void (*mInitialize)() = nullptr;
    void (*mTerminate)() = nullptr;
    void (*mInstallRegisteredTests)() = nullptr;
    void (*mSetRunObserver)(Teluv::RunObserver*) = nullptr;
    void (*mSetReportObserver)(Teluv::CaseReportObserver*) = nullptr;
    // Members are called as functions taking the object first, as the Itanium C++ ABI
    // passes it.
    using SelectedWalk = void (*)(Teluv::TestDriver*, const Teluv::UTF16String&,
                                  Teluv::CaseSelector&);
    Teluv::TestDriver* (*mInstance)() = nullptr;
    Teluv::TestContext& (*mContext)(Teluv::TestDriver*) = nullptr;
    void (*mSetTraceOut)(Teluv::TestContext*, Teluv::UTF16OutputStream&) = nullptr;
    SelectedWalk mList = nullptr;
    SelectedWalk mRun = nullptr;
    SelectedWalk mRunBrief = nullptr;
    bool mBrief = false;
    SelectedWalk mEnumerate = nullptr;
    void (*mRunInOrder)(Teluv::TestDriver*, const Teluv::UTF16String&, const std::size_t*,
                        std::size_t, Teluv::CaseSelector&, bool) = nullptr;
    bool mStarted = false;
    std::size_t mInstallations = 0;
};

} // namespace TeluvConsole
