#pragma once

#include <functional>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace TeluvConsole
{

// Watches module files for a rebuild. It watches their directories, not the files: a
// linker writes a new file and renames it over the old one, which a watch on the old file
// would never see. A change counts once the file is complete (its sections all within
// it) and has stayed the same for a moment.
class ModuleWatcher
{
public:
    ModuleWatcher();
    ~ModuleWatcher();

    ModuleWatcher(const ModuleWatcher&) = delete;
    ModuleWatcher& operator=(const ModuleWatcher&) = delete;

    // Watches these files from now on, replacing what was watched. False with `error` set
    // when a directory cannot be watched.
    bool Watch(const std::vector<std::string>& paths, std::string& error);

    // The descriptor to wait on (readable when something happened in a directory).
    int Descriptor() const noexcept { return mDescriptor; }

    // Takes what the directories report; true when a watched file was touched.
    bool TakeEvents();

    // Once TakeEvents saw a change: waits until every touched file is complete and stable,
    // and returns them in the order given to Watch. Empty when `interrupted` said so first.
    std::vector<std::string> Settle(const std::function<bool()>& interrupted);

private:
    struct File
    {
        std::string path;
        std::string name;
        int directory = -1; // the inotify watch
        bool touched = false;
    };
    int mDescriptor = -1;
    std::vector<int> mDirectories;
    std::vector<File> mFiles;
};

} // namespace TeluvConsole
