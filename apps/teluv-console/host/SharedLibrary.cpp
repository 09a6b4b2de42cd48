/*
 * Owns one dlopen handle and answers questions about what the loader mapped for it. Moving passes
 * the handle on, so one object at a time closes it. Since dlclose may leave a library in place,
 * MappedFile takes the file's device and inode while it is loaded, and IsMapped can look for that
 * pair after Unload. Both read the process's own mappings through EachMapping.
 */
#include "host/SharedLibrary.h"

#include <dlfcn.h>
#include <link.h>
#include <sys/sysmacros.h>

#include <cinttypes>
#include <cstdio>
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
        // The library held so far is closed before the new handle overwrites it; the
        // self-assignment test keeps this from closing the very handle being moved.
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
    // Set before the attempt, so Path names the file even when loading failed.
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

namespace
{

// Walks /proc/self/maps; `visit` gets each mapping's range, device and inode, and returns
// true to stop.
template <class Visit>
bool EachMapping(const Visit& visit)
{
    // False when the list cannot be opened, the same answer as a walk that nothing stopped.
    std::FILE* maps = std::fopen("/proc/self/maps", "re");
    if (maps == nullptr)
    {
        return false;
    }
    bool stopped = false;
    char line[4096 + 256];
    while (!stopped && std::fgets(line, sizeof line, maps) != nullptr)
    {
        std::uintptr_t begin = 0;
        std::uintptr_t end = 0;
        unsigned major = 0;
        unsigned minor = 0;
        unsigned long long inode = 0;
        // The permissions and the offset are skipped and not counted, hence 5. "1000-3000 r-xp 0
        // 08:02 77" gives the range 0x1000 to 0x3000, device 8:2 in hexadecimal and inode 77 in
        // decimal.
        if (std::sscanf(line, "%" SCNxPTR "-%" SCNxPTR " %*s %*s %x:%x %llu", &begin, &end, &major,
                        &minor, &inode) == 5)
        {
            stopped = visit(begin, end, makedev(major, minor), static_cast<ino_t>(inode));
        }
    }
    std::fclose(maps);
    return stopped;
}

} // namespace

bool SharedLibrary::MappedFile(dev_t& device, ino_t& inode) const
{
    link_map* map = nullptr;
    if (mHandle == nullptr || ::dlinfo(mHandle, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr)
    {
        return false;
    }
    // The dynamic section lies in the file's mapping, wherever the loader put it.
    const auto address = reinterpret_cast<std::uintptr_t>(map->l_ld);
    return EachMapping(
        [&](std::uintptr_t begin, std::uintptr_t end, dev_t mappedDevice, ino_t mappedInode)
        {
            // The end of a range is exclusive. Inode 0 marks memory that no file backs, which
            // could not identify the library.
            if (address < begin || address >= end || mappedInode == 0)
            {
                return false;
            }
            device = mappedDevice;
            inode = mappedInode;
            return true;
        });
}

bool SharedLibrary::IsMapped(dev_t device, ino_t inode)
{
    return EachMapping([&](std::uintptr_t, std::uintptr_t, dev_t mappedDevice, ino_t mappedInode)
                       { return mappedDevice == device && mappedInode == inode; });
}

void SharedLibrary::Unload() noexcept
{
    if (mHandle != nullptr)
    {
        ::dlclose(mHandle);
        // Makes a second Unload, or the destructor after one, do nothing.
        mHandle = nullptr;
    }
}

} // namespace TeluvConsole
