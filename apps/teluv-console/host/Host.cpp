/*
 * Loads the unit-testing library and the test modules at run time and drives the library through
 * functions resolved by symbol name. Starting maps the library, resolves its entry points and
 * initialises it; modules are loaded next, while their registrations are recorded, and installing
 * the tests comes last, before anything is listed or run. mWanted holds the modules asked for and
 * mModules those now mapped, tied to it by index, which is how a rebuild can repeat the whole
 * sequence. Teardown goes the other way: observers off, library terminated, modules unloaded,
 * library unloaded.
 */
#include "host/Host.h"

#include "host/Registrations.h"

#include <Teluv/CaseSelector.h>
#include <kestova/utility/StringConversion.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <sys/stat.h>
#include <unistd.h>

namespace TeluvConsole
{
namespace
{

// The library's entry points as the loader knows them (Itanium C++ ABI names). They are
// free functions or static members, so they are called as plain functions.
constexpr const char* kInitialize = "_ZN5Teluv11UnitTesting10InitializeEv";
constexpr const char* kTerminate = "_ZN5Teluv11UnitTesting9TerminateEv";
constexpr const char* kInstallRegisteredTests = "_ZN5Teluv12TestRegistry22InstallRegisteredTestsEv";
constexpr const char* kSetRunObserver = "_ZN5Teluv10TestDriver14SetRunObserverEPNS_11RunObserverE";
constexpr const char* kSetCaseReportObserver =
    "_ZN5Teluv10TestDriver21SetCaseReportObserverEPNS_18CaseReportObserverE";
constexpr const char* kInstance = "_ZN5Teluv10TestDriver8InstanceEv";
constexpr const char* kContext = "_ZN5Teluv10TestDriver7ContextEv";
constexpr const char* kSetTraceOut =
    "_ZN5Teluv11TestContext11SetTraceOutERN7kestova17UTF16OutputStreamE";
// A const reference to a char16_t string with the library's own allocator, in mangled form,
// spliced into the names below as adjacent literals. The allocator is part of the type, so a
// library built with another one exports other names and Resolve fails.
#define TELUV_DETAIL_UTF16_STRING                                                                \
    "RKNSt7__cxx1112basic_stringIDsSt11char_traitsIDsEN7kestova7utility9AllocatorIDsEEEE"
constexpr const char* kListSelected =
    "_ZN5Teluv10TestDriver4ListE" TELUV_DETAIL_UTF16_STRING "RNS_12CaseSelectorE";
constexpr const char* kRunSelected =
    "_ZN5Teluv10TestDriver3RunE" TELUV_DETAIL_UTF16_STRING "RNS_12CaseSelectorE";
constexpr const char* kRunBrief =
    "_ZN5Teluv10TestDriver8RunBriefE" TELUV_DETAIL_UTF16_STRING "RNS_12CaseSelectorE";
// "PKmm" is the order as a pointer to const unsigned long and its length; the final "b" is the
// flag RunInOrder passes last.
constexpr const char* kRunInOrder = "_ZN5Teluv10TestDriver10RunInOrderE" TELUV_DETAIL_UTF16_STRING
                                    "PKmmRNS_12CaseSelectorEb";
constexpr const char* kEnumerate =
    "_ZN5Teluv10TestDriver9EnumerateE" TELUV_DETAIL_UTF16_STRING "RNS_12CaseSelectorE";
#undef TELUV_DETAIL_UTF16_STRING

std::string ProgramDirectory()
{
    char path[4096];
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0)
    {
        return {};
    }
    // readlink does not terminate what it writes, so the string is built from the returned length.
    std::string program(path, static_cast<std::size_t>(length));
    const std::size_t slash = program.rfind('/');
    return slash == std::string::npos ? std::string() : program.substr(0, slash);
}

// Where the library lies relative to this program: in the build tree and in an
// installation alike; failing both, the loader's own search by name.
std::string DefaultLibraryPath()
{
    const std::string directory = ProgramDirectory();
    for (const char* relative : {TELUV_INSTALLED_LIBRARY_DIRECTORY, "../lib"})
    {
        const std::string candidate = directory + "/" + relative + "/" + TELUV_LIBRARY_FILE_NAME;
        // Without a known directory the candidate would begin at the file system's root, so it is
        // not even looked for.
        if (!directory.empty() && ::access(candidate.c_str(), F_OK) == 0)
        {
            return candidate;
        }
    }
    return TELUV_LIBRARY_FILE_NAME;
}

// The function type is deduced from the pointer passed in, and nothing checks it against the
// symbol. A mangled name here spells out the parameters but not the return type, so the pointer's
// declaration must be kept in step with the library by hand.
template <class Function>
bool Resolve(const SharedLibrary& library, const char* name, Function& function, std::string& error)
{
    function = reinterpret_cast<Function>(library.Symbol(name, error));
    return function != nullptr;
}

// A module's static initialisation runs inside the loader, which cannot unwind: what it
// throws reaches std::terminate, and an abort ends the process. Both name the module first.
class LoadingGuard
{
public:
    explicit LoadingGuard(const std::string& path)
    {
        // The line is formatted now because OnAbort runs in a signal handler, where formatting is
        // not allowed.
        std::snprintf(sLine, sizeof sLine,
                      "teluv-console: module '%s' aborted in its static initialisation\n",
                      path.c_str());
        // Borrowed, not copied: the path must outlive the guard.
        sPath = path.c_str();
        mTerminate = std::set_terminate(OnTerminate);
        struct sigaction action = {};
        action.sa_handler = OnAbort;
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGABRT, &action, &mAbort);
    }
    // The handlers go back before sPath is cleared, so OnTerminate does not meet a null path.
    ~LoadingGuard()
    {
        ::sigaction(SIGABRT, &mAbort, nullptr);
        std::set_terminate(mTerminate);
        sPath = nullptr;
    }

    // A copy would put the saved handlers back a second time.
    LoadingGuard(const LoadingGuard&) = delete;
    LoadingGuard& operator=(const LoadingGuard&) = delete;

private:
    [[noreturn]] static void OnTerminate()
    {
        std::string reason = "std::terminate was called";
        if (const std::exception_ptr thrown = std::current_exception())
        {
            // Rethrowing is the way to reach the text of an exception known only by its
            // exception_ptr.
            try
            {
                std::rethrow_exception(thrown);
            }
            catch (const std::exception& exception)
            {
                reason = std::string("it threw: ") + exception.what();
            }
            catch (...)
            {
                reason = "it threw an exception of unknown type";
            }
        }
        std::fprintf(stderr, "teluv-console: module '%s' failed in its static initialisation: %s\n",
                     sPath, reason.c_str());
        // _exit skips the flushing of streams as well as the static destructors and exit handlers,
        // so the message is flushed by hand.
        std::fflush(stderr);
        ::_exit(2);
    }
    static void OnAbort(int)
    {
        // write and _exit may be called from a signal handler; the stdio functions may not. The
        // result is taken only because it has to be used somehow.
        const ssize_t ignored = ::write(STDERR_FILENO, sLine, std::strlen(sLine));
        static_cast<void>(ignored);
        ::_exit(2);
    }

    // Static, because a terminate handler gets no argument and a signal handler only the signal's
    // number. So there can be only one guard at a time.
    static inline char sLine[4096 + 128];
    static inline const char* sPath = nullptr;
    std::terminate_handler mTerminate;
    struct sigaction mAbort = {};
};

// noexcept: an exception from a static initialiser must not unwind into the loader's
// frames (it would leave the loader locked), so it ends at std::terminate. The guard lives
// in the caller: a compiler may run this frame's destructors before it terminates.
SharedLibrary LoadTerminating(const std::string& path, std::string& error) noexcept
{
    return SharedLibrary::Load(path, error);
}

SharedLibrary LoadGuarded(const std::string& path, std::string& error)
{
    const LoadingGuard guard(path);
    return LoadTerminating(path, error);
}

std::string FileName(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

Host::~Host()
{
    Stop();
}

std::string Host::LibraryPath(const std::optional<std::string>& library)
{
    return library.value_or(DefaultLibraryPath());
}

bool Host::Start(const std::optional<std::string>& library, std::string& error)
{
    mLibraryPath = LibraryPath(library);
    return LoadLibrary(error);
}

// Shared by Start and Rebuild. On failure mStarted stays false; on success the library is
// initialised but has no tests until modules are loaded and InstallTests is called.
bool Host::LoadLibrary(std::string& error)
{
    const std::string& path = mLibraryPath;
    std::string loaderError;
    mLibrary = SharedLibrary::Load(path, loaderError);
    if (!mLibrary.IsLoaded())
    {
        error = "cannot load the unit-testing library '" + path + "': " + loaderError;
        return false;
    }
    Registrations::Register registerTest = nullptr;
    // The chain stops at the first symbol that is absent, so loaderError speaks of that one. All
    // are resolved before any is called, so a library that lacks one is never initialised.
    if (!Resolve(mLibrary, kInitialize, mInitialize, loaderError) ||
        !Resolve(mLibrary, kTerminate, mTerminate, loaderError) ||
        !Resolve(mLibrary, kInstallRegisteredTests, mInstallRegisteredTests, loaderError) ||
        !Resolve(mLibrary, kSetRunObserver, mSetRunObserver, loaderError) ||
        !Resolve(mLibrary, kSetCaseReportObserver, mSetReportObserver, loaderError) ||
        !Resolve(mLibrary, kInstance, mInstance, loaderError) ||
        !Resolve(mLibrary, kContext, mContext, loaderError) ||
        !Resolve(mLibrary, kSetTraceOut, mSetTraceOut, loaderError) ||
        !Resolve(mLibrary, kListSelected, mList, loaderError) ||
        !Resolve(mLibrary, kRunSelected, mRun, loaderError) ||
        !Resolve(mLibrary, kRunBrief, mRunBrief, loaderError) ||
        !Resolve(mLibrary, kRunInOrder, mRunInOrder, loaderError) ||
        !Resolve(mLibrary, kEnumerate, mEnumerate, loaderError) ||
        !Resolve(mLibrary, Registrations::kSymbol, registerTest, loaderError))
    {
        error = "'" + path + "' is not the unit-testing library: " + loaderError;
        mLibrary.Unload();
        return false;
    }
    mLibraryFile = ModuleFile::Inspect(path);
    // Handed over before any module is loaded, as modules register their tests in their static
    // initialisation.
    Registrations::SetLibraryFunction(registerTest);
    mInitialize();
    mStarted = true;
    // The observers are remembered by SetRunObserver, so a library loaded anew by a rebuild gets
    // the same ones.
    mSetRunObserver(mObserver);
    mSetReportObserver(mReportObserver);
    return true;
}

// The entry is added first because Load works by index. It is taken out again when loading fails,
// and also when Load succeeds without setting `loaded`, which is how a second path to a module
// already there is told.
bool Host::LoadModule(const std::string& path, std::string& error, bool requireTests)
{
    Module wanted;
    wanted.path = path;
    mWanted.push_back(wanted);
    const bool loaded = Load(mWanted.size() - 1, error, requireTests);
    if (!loaded || !mWanted.back().loaded)
    {
        mWanted.pop_back();
    }
    return loaded;
}

bool Host::Load(std::size_t wanted, std::string& error, bool requireTests)
{
    // These references hold only as long as mWanted does not grow, so nothing below may add to it.
    Module& module = mWanted[wanted];
    const std::string& path = module.path;
    Loaded loaded;
    loaded.wanted = wanted;
    loaded.file = ModuleFile::Inspect(path);
    // Checked before the loader is asked, since loading would already run the module's code.
    if (!loaded.file.problem.empty())
    {
        error = "cannot load module '" + path + "': " + loaded.file.problem;
        return false;
    }
    module.identity = FileIdentity::Of(path);
    module.modified = module.identity.modified;
    std::vector<Teluv::UTF16String> registered;
    std::string loaderError;
    // Registrations go to the local vector just while the loader runs the static initialisers.
    // Recording is switched off before any return, or the pointer would outlive the vector.
    Registrations::Record(&registered);
    loaded.library = LoadGuarded(path, loaderError);
    Registrations::Record(nullptr);
    if (!loaded.library.IsLoaded())
    {
        error = "cannot load module '" + path + "': " + loaderError;
        return false;
    }
    const auto same = std::find_if(mModules.begin(), mModules.end(), [&](const Loaded& other)
                                   { return other.library.SameAs(loaded.library); });
    // This has to come before the test for no registrations: static initialisers do not run again
    // for an object already loaded, so a duplicate records nothing and would be taken for a module
    // without tests.
    if (same != mModules.end())
    {
        // The loader handed out the one already there; its tests are installed once.
        const std::string message =
            "module '" + path + "' is already loaded as '" + mWanted[same->wanted].path + "'";
        if (requireTests)
        {
            error = message;
            return false;
        }
        Warn("warning: " + message + "; it counts once");
        return true;
    }
    if (registered.empty())
    {
        if (requireTests)
        {
            error = "'" + path + "' is not a test module: it registers no test";
            return false;
        }
        Warn("warning: module '" + path + "' registers no test");
    }
    for (const Teluv::UTF16String& registration : registered)
    {
        // The first module to take a name keeps it. If a.so and b.so both register the same name
        // and a.so is loaded first, mTaken names a.so and b.so gets the warning. No failure can
        // follow this loop, so mTaken holds names of modules that did load.
        const auto taken = std::find_if(mTaken.begin(), mTaken.end(),
                                        [&](const auto& entry) { return entry.first == registration; });
        if (taken != mTaken.end())
        {
            Warn("warning: module '" + path + "' registers '" +
                 kestova::utility::UTF16ToUTF8(registration) + "', which module '" +
                 taken->second + "' took first; this registration is dropped");
        }
        else
        {
            mTaken.emplace_back(registration, path);
        }
    }
    module.loaded = true;
    mModules.push_back(std::move(loaded));
    return true;
}

// Unloads in reverse order of loading, the library last. The library must have been terminated
// before, while the modules' code was still mapped. The result is judged by whether `error` is
// empty, so it must be empty on entry.
bool Host::UnloadAll(std::string& error)
{
    while (!mModules.empty())
    {
        Loaded& last = mModules.back();
        // Which file it is is read from the process's mappings only now, while it is still
        // mapped: a reading of them costs a start of the console more than its one case.
        last.library.MappedFile(last.device, last.inode);
        last.library.Unload();
        // An inode of 0 means the file could not be identified, and then nothing is claimed about
        // it. Otherwise a file still mapped after the unload is one the loader kept.
        if (last.inode != 0 && SharedLibrary::IsMapped(last.device, last.inode))
        {
            const std::string why = last.file.Pinning();
            error += (error.empty() ? "" : "; ") + std::string("module '") +
                     mWanted[last.wanted].path + "' stayed in the process (" +
                     (why.empty() ? "the loader kept it" : why) + ")";
        }
        mModules.pop_back();
    }
    // Cleared first, so that the numbers of a library loaded earlier are not taken for this one's.
    mLibraryDevice = 0;
    mLibraryInode = 0;
    mLibrary.MappedFile(mLibraryDevice, mLibraryInode);
    mLibrary.Unload();
    Registrations::SetLibraryFunction(nullptr);
    if (mLibraryInode != 0 && SharedLibrary::IsMapped(mLibraryDevice, mLibraryInode))
    {
        const std::string why = mLibraryFile.Pinning();
        error += (error.empty() ? "" : "; ") + std::string("the library '") + mLibraryPath +
                 "' stayed in the process (" + (why.empty() ? "the loader kept it" : why) + ")";
    }
    // Names left here would make every registration of the next load look like a duplicate.
    mTaken.clear();
    return error.empty();
}

bool Host::Reload(std::string& error)
{
    // An index one past the end stands for leaving no module out.
    return Rebuild(error, mWanted.size());
}

// Ends the library, unloads everything and builds it all again, leaving out the module at index
// `without`. With three modules wanted, 1 drops the second and 3 keeps them all. When a module
// fails to load, the rest of mWanted is kept, so a later Reload can try again.
bool Host::Rebuild(std::string& error, std::size_t without)
{
    // What cannot leave the process is known from its file: refused before anything ends.
    for (const Loaded& loaded : mModules)
    {
        const std::string why = loaded.file.Pinning();
        if (!why.empty())
        {
            error = "module '" + mWanted[loaded.wanted].path + "' cannot be unloaded (" + why +
                    "): nothing was reloaded; restart the console to run its new code";
            return false;
        }
    }
    if (mStarted)
    {
        // The tests' code lies in the modules, so the library is terminated before any of them is
        // unloaded.
        mSetRunObserver(nullptr);
        mSetReportObserver(nullptr);
        mTerminate();
        mStarted = false;
    }
    std::string stayed;
    if (!UnloadAll(stayed))
    {
        // Loading again would hand back the old code: say so, and build what can be built.
        error = stayed + ": its old code still runs; restart the console to run the new";
    }
    if (without < mWanted.size())
    {
        // Erased only now, as it shifts the indices after it. The entries of mModules refer to
        // mWanted by index, and UnloadAll needed them for its messages; by here mModules is empty.
        mWanted.erase(mWanted.begin() + static_cast<std::ptrdiff_t>(without));
    }
    for (Module& module : mWanted)
    {
        module.loaded = false;
    }
    mInstalledAll = false;
    std::string failure;
    if (!LoadLibrary(failure))
    {
        error = failure;
        return false;
    }
    for (std::size_t index = 0; index < mWanted.size(); ++index)
    {
        // Tests are not required here: a module that now registers none, or doubles another, gets
        // a warning and does not stop the rebuild.
        if (!Load(index, failure, false))
        {
            // Not half-loaded: the modules of this attempt go again, and the library starts
            // once more with none, until the next reload.
            mTerminate();
            mStarted = false;
            std::string ignored;
            UnloadAll(ignored);
            for (Module& module : mWanted)
            {
                module.loaded = false;
            }
            error = failure + "; the tests are not installed until the modules load again";
            std::string restart;
            // Its outcome shows in mStarted; the caller is told of the module's failure, which
            // came first.
            LoadLibrary(restart);
            return false;
        }
    }
    if (!InstallTests(failure))
    {
        error = failure;
        return false;
    }
    mInstalledAll = true;
    // False also when old code stayed in the process, though the tests are installed by then;
    // mInstalledAll tells the two apart.
    return error.empty();
}

// A path that matches in full decides at once. A match by file name is held until the list has
// been gone through, because a second one makes it ambiguous: "math.so" finds build/math.so, but
// is refused when old/math.so is wanted as well. `index` is written only on success.
bool Host::Find(const std::string& which, std::size_t& index, std::string& error) const
{
    std::size_t found = mWanted.size();
    for (std::size_t candidate = 0; candidate < mWanted.size(); ++candidate)
    {
        const std::string& path = mWanted[candidate].path;
        if (path == which)
        {
            index = candidate;
            return true;
        }
        if (FileName(path) == which)
        {
            // The size of the list stands for no match yet.
            if (found != mWanted.size())
            {
                error = "'" + which + "' names more than one module; give its path";
                return false;
            }
            found = candidate;
        }
    }
    if (found == mWanted.size())
    {
        error = "no module '" + which + "' is loaded (module.list shows them)";
        return false;
    }
    index = found;
    return true;
}

bool Host::Names(const std::string& which, std::string& error) const
{
    std::size_t index = 0;
    return Find(which, index, error);
}

// Looks the name up in mWanted, so a module whose last load failed can be dropped too; it has no
// entry in mModules and so no pinning to check. Rebuild then refuses if any other module is
// pinned.
bool Host::UnloadModule(const std::string& which, std::string& error)
{
    std::size_t index = 0;
    if (!Find(which, index, error))
    {
        return false;
    }
    for (const Loaded& loaded : mModules)
    {
        const std::string why = loaded.file.Pinning();
        if (loaded.wanted == index && !why.empty())
        {
            error = "module '" + mWanted[index].path + "' cannot be unloaded (" + why + ")";
            return false;
        }
    }
    // The others are loaded again too: the tree is built from every module's registrations.
    return Rebuild(error, index);
}

void Host::Warn(const std::string& message) const
{
    if (mWarn)
    {
        mWarn(message);
    }
}

bool Host::InstallTests(std::string& error)
{
    try
    {
        // Counted before the call, so an attempt that throws counts too.
        ++mInstallations;
        // The modules' test factories run in here and may throw anything; it ends in the handlers
        // below as a message.
        mInstallRegisteredTests();
        return true;
    }
    catch (const std::exception& exception)
    {
        error = std::string("installing the registered tests failed: ") + exception.what();
    }
    catch (...)
    {
        error = "installing the registered tests failed: a test factory threw";
    }
    return false;
}

// Before the start the observers are only remembered, and LoadLibrary passes them on. They are not
// owned, and must live until they are replaced or the host has stopped.
void Host::SetRunObserver(Teluv::RunObserver* observer, Teluv::CaseReportObserver* reports)
{
    mObserver = observer;
    mReportObserver = reports;
    if (mStarted)
    {
        mSetRunObserver(observer);
        mSetReportObserver(reports);
    }
}

// Needs a started host, as the function pointers are set by LoadLibrary. The output is set on the
// driver's context at each call, since the driver's own functions take no stream.
void Host::List(const Teluv::UTF16String& path, Teluv::CaseSelector& selector,
                Teluv::UTF16OutputStream& output)
{
    Teluv::TestDriver* driver = mInstance();
    mSetTraceOut(&mContext(driver), output);
    mList(driver, path, selector);
}

void Host::Run(const Teluv::UTF16String& path, Teluv::CaseSelector& selector,
               Teluv::UTF16OutputStream& output)
{
    Teluv::TestDriver* driver = mInstance();
    mSetTraceOut(&mContext(driver), output);
    (mBrief ? mRunBrief : mRun)(driver, path, selector);
}

void Host::RunInOrder(const Teluv::UTF16String& path, const std::vector<std::size_t>& order,
                      Teluv::CaseSelector& selector, Teluv::UTF16OutputStream& output)
{
    Teluv::TestDriver* driver = mInstance();
    mSetTraceOut(&mContext(driver), output);
    // Here one function serves both styles: its last argument is true for the full output, the
    // opposite of mBrief, where Run picks between two functions.
    mRunInOrder(driver, path, order.data(), order.size(), selector, !mBrief);
}

void Host::Enumerate(const Teluv::UTF16String& path, Teluv::CaseSelector& selector)
{
    mEnumerate(mInstance(), path, selector);
}

std::vector<std::string> Host::InstalledCases()
{
    // Takes every name and keeps no case: an enumeration ignores the answer anyway.
    class Recorder final : public Teluv::CaseSelector
    {
    public:
        explicit Recorder(std::vector<std::string>& names) : mNames(names) {}
        bool Selects(const Teluv::UTF16String& qualifiedName, std::size_t) override
        {
            // Below the root suite's unit, as listings show it.
            const std::size_t dot = qualifiedName.find(u'.');
            // "root.Math.Add" is kept as "Math.Add"; a name without a dot is kept whole.
            mNames.push_back(kestova::utility::UTF16ToUTF8(
                std::u16string_view(qualifiedName).substr(dot == qualifiedName.npos ? 0 : dot + 1)));
            return false;
        }

    private:
        std::vector<std::string>& mNames;
    };
    std::vector<std::string> names;
    // A host that is not started has no driver to ask and gives an empty list.
    if (mStarted)
    {
        Recorder recorder(names);
        Enumerate(Teluv::UTF16String(), recorder);
    }
    return names;
}

// mStarted keeps the library from being terminated twice, so the destructor may follow an earlier
// Stop or Leave.
void Host::Stop() noexcept
{
    if (mStarted)
    {
        mSetRunObserver(nullptr);
        mSetReportObserver(nullptr);
        mTerminate();
        mStarted = false;
    }
    // The tree is gone, so nothing refers to the modules' code any more.
    while (!mModules.empty())
    {
        // Popped one by one so that the module loaded last goes first; clear() promises no such
        // order.
        mModules.pop_back();
    }
    mLibrary.Unload();
}

// Terminates the library as Stop does, but releases the modules and the library instead of
// unloading them.
void Host::Leave() noexcept
{
    if (mStarted)
    {
        mSetRunObserver(nullptr);
        mSetReportObserver(nullptr);
        mTerminate();
        mStarted = false;
    }
    for (Loaded& module : mModules)
    {
        // Released before clear(), because destroying an entry is what unloads its module in Stop.
        module.library.Release();
    }
    mModules.clear();
    mLibrary.Release();
}

} // namespace TeluvConsole
