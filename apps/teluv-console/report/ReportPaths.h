#pragma once

#include <string>
#include <vector>

namespace TeluvConsole
{

// A file the console reads or writes, with the option that named it.
struct NamedFile
{
    std::string option; // "--junit", "--module"
    std::string path;
};

// Reports never overwrite what the console reads, nor each other: the first output that
// is the same file as an input or as an earlier output, as a line for the error stream;
// empty when there is none. Two paths are one file when both exist and have one device
// and inode, or when they resolve to one absolute path (symbolic links, "..", a file yet
// to be made). Nothing is created or written.
std::string SameFileConflict(const std::vector<NamedFile>& outputs,
                             const std::vector<NamedFile>& inputs);

} // namespace TeluvConsole
