#include "host/Host.h"

#include <exception>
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
constexpr const char* kInstance = "_ZN5Teluv10TestDriver8InstanceEv";
constexpr const char* kContext = "_ZN5Teluv10TestDriver7ContextEv";
constexpr const char* kSetTraceOut =
    "_ZN5Teluv11TestContext11SetTraceOutERN7kestova17UTF16OutputStreamE";
#define TELUV_DETAIL_UTF16_STRING                                                                \
    "RKNSt7__cxx1112basic_stringIDsSt11char_traitsIDsEN7kestova7utility9AllocatorIDsEEEE"
constexpr const char* kListSelected =
    "_ZN5Teluv10TestDriver4ListE" TELUV_DETAIL_UTF16_STRING "RNS_12CaseSelectorE";
constexpr const char* kRunSelected =
    "_ZN5Teluv10TestDriver3RunE" TELUV_DETAIL_UTF16_STRING "RNS_12CaseSelectorE";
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
        if (!directory.empty() && ::access(candidate.c_str(), F_OK) == 0)
        {
            return candidate;
        }
    }
    return TELUV_LIBRARY_FILE_NAME;
}

template <class Function>
bool Resolve(const SharedLibrary& library, const char* name, Function& function, std::string& error)
{
    function = reinterpret_cast<Function>(library.Symbol(name, error));
    return function != nullptr;
}

} // namespace

Host::~Host()
{
    Stop();
}

bool Host::Start(const std::optional<std::string>& library, std::string& error)
{
    const std::string path = library.value_or(DefaultLibraryPath());
    std::string loaderError;
    mLibrary = SharedLibrary::Load(path, loaderError);
    if (!mLibrary.IsLoaded())
    {
        error = "cannot load the unit-testing library '" + path + "': " + loaderError;
        return false;
    }
    if (!Resolve(mLibrary, kInitialize, mInitialize, loaderError) ||
        !Resolve(mLibrary, kTerminate, mTerminate, loaderError) ||
        !Resolve(mLibrary, kInstallRegisteredTests, mInstallRegisteredTests, loaderError) ||
        !Resolve(mLibrary, kSetRunObserver, mSetRunObserver, loaderError) ||
        !Resolve(mLibrary, kInstance, mInstance, loaderError) ||
        !Resolve(mLibrary, kContext, mContext, loaderError) ||
        !Resolve(mLibrary, kSetTraceOut, mSetTraceOut, loaderError) ||
        !Resolve(mLibrary, kListSelected, mList, loaderError) ||
        !Resolve(mLibrary, kRunSelected, mRun, loaderError) ||
        !Resolve(mLibrary, kEnumerate, mEnumerate, loaderError))
    {
        error = "'" + path + "' is not the unit-testing library: " + loaderError;
        mLibrary.Unload();
        return false;
    }
    mInitialize();
    mStarted = true;
    return true;
}

bool Host::LoadModule(const std::string& path, std::string& error)
{
    std::string loaderError;
    SharedLibrary module = SharedLibrary::Load(path, loaderError);
    if (!module.IsLoaded())
    {
        error = "cannot load module '" + path + "': " + loaderError;
        return false;
    }
    mModules.push_back(std::move(module));
    return true;
}

bool Host::InstallTests(std::string& error)
{
    try
    {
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

void Host::SetRunObserver(Teluv::RunObserver* observer)
{
    if (mStarted)
    {
        mSetRunObserver(observer);
    }
}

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
    mRun(driver, path, selector);
}

void Host::Enumerate(const Teluv::UTF16String& path, Teluv::CaseSelector& selector)
{
    mEnumerate(mInstance(), path, selector);
}

void Host::Stop() noexcept
{
    if (mStarted)
    {
        mSetRunObserver(nullptr);
        mTerminate();
        mStarted = false;
    }
    // The tree is gone, so nothing refers to the modules' code any more.
    while (!mModules.empty())
    {
        mModules.pop_back();
    }
    mLibrary.Unload();
}

void Host::Leave() noexcept
{
    if (mStarted)
    {
        mSetRunObserver(nullptr);
        mTerminate();
        mStarted = false;
    }
    for (SharedLibrary& module : mModules)
    {
        module.Release();
    }
    mModules.clear();
    mLibrary.Release();
}

} // namespace TeluvConsole
