#pragma once

#include <string>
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

} // namespace TeluvConsole
