#pragma once

#include <ctime>
#include <string>
#include <sys/types.h>
#include <vector>

namespace TeluvConsole
{

// What the file of a module says before the loader sees it: whether it is a shared library
// at all, whether it is complete (a linker may still be writing it), and what would keep
// the loader from ever unloading it.
struct ModuleFile
{
    // Empty when the file is a complete ELF shared object; else why not, for one line:
    // "No such file or directory", "it is a directory", "it is not an ELF file", "it is
    // incomplete".
    std::string problem;
    bool noDelete = false;                  // linked with -z nodelete
    std::vector<std::string> uniqueSymbols; // STB_GNU_UNIQUE definitions (mangled)

    // Why an unload cannot take the module out of the process, or empty.
    std::string Pinning() const;

    static ModuleFile Inspect(const std::string& path);
};

// Which file a path named when it was looked at: a rebuild in place changes its size or
// modification time, a new file its inode.
struct FileIdentity
{
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};

    // All zero when the file cannot be looked at.
    static FileIdentity Of(const std::string& path);
    bool operator==(const FileIdentity& other) const noexcept
    {
        return device == other.device && inode == other.inode && size == other.size &&
               modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec;
    }
    bool operator!=(const FileIdentity& other) const noexcept { return !(*this == other); }
};

} // namespace TeluvConsole
