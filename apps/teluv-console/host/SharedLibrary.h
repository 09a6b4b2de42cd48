#pragma once

#include <string>
#include <sys/types.h>

namespace TeluvConsole
{

// A shared library loaded with the system's dynamic loader, unloaded on destruction.
class SharedLibrary
{
public:
    SharedLibrary() = default;
    SharedLibrary(SharedLibrary&& other) noexcept;
    SharedLibrary& operator=(SharedLibrary&& other) noexcept;
    ~SharedLibrary();

    // Loads `path` with every symbol bound now, so a missing one shows here. On failure the
    // result is not loaded and `error` holds the loader's message.
    static SharedLibrary Load(const std::string& path, std::string& error);

    bool IsLoaded() const noexcept { return mHandle != nullptr; }
    // Both are the one object the loader holds: it hands out the one already loaded for a
    // path that names its file.
    bool SameAs(const SharedLibrary& other) const noexcept
    {
        return mHandle != nullptr && mHandle == other.mHandle;
    }
    const std::string& Path() const noexcept { return mPath; }

    // The address of `name` (a mangled name for C++), or null with `error` set.
    void* Symbol(const char* name, std::string& error) const;

    void Unload() noexcept;
    // Forgets the library without unloading it: it stays loaded until the process ends.
    void Release() noexcept { mHandle = nullptr; }

    // The device and inode of the file the loader mapped for this library (which a rebuild
    // may have replaced on disk since). False when the mapping cannot be found.
    bool MappedFile(dev_t& device, ino_t& inode) const;
    // Whether any part of that file is still mapped into this process.
    static bool IsMapped(dev_t device, ino_t inode);

private:
    void* mHandle = nullptr;
    std::string mPath;
};

} // namespace TeluvConsole
