#include "host/SharedLibrary.h"

#include <dlfcn.h>

#include <utility>

namespace TeluvConsole
{

SharedLibrary::SharedLibrary(SharedLibrary&& other) noexcept
    : mHandle(std::exchange(other.mHandle, nullptr)), mPath(std::move(other.mPath))
{
}

SharedLibrary& SharedLibrary::operator=(SharedLibrary&& other) noexcept
{
    if (this != &other)
    {
        Unload();
        mHandle = std::exchange(other.mHandle, nullptr);
        mPath = std::move(other.mPath);
    }
    return *this;
}

SharedLibrary::~SharedLibrary()
{
    Unload();
}

SharedLibrary SharedLibrary::Load(const std::string& path, std::string& error)
{
    SharedLibrary library;
    library.mPath = path;
    ::dlerror();
    library.mHandle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library.mHandle == nullptr)
    {
        const char* message = ::dlerror();
        error = message != nullptr ? message : "unknown loader error";
    }
    return library;
}

void* SharedLibrary::Symbol(const char* name, std::string& error) const
{
    ::dlerror();
    void* address = ::dlsym(mHandle, name);
    if (address == nullptr)
    {
        const char* message = ::dlerror();
        error = message != nullptr ? message : std::string(name) + ": no such symbol";
    }
    return address;
}

void SharedLibrary::Unload() noexcept
{
    if (mHandle != nullptr)
    {
        ::dlclose(mHandle);
        mHandle = nullptr;
    }
}

} // namespace TeluvConsole
