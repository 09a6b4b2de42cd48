#include "host/ModuleWatcher.h"

#include "host/ModuleFile.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace TeluvConsole
{
namespace
{

// How long a file must stay unchanged, and how long the directories quiet, before a
// change counts: long enough for a linker's last write, short enough not to be noticed.
constexpr int kQuietMilliseconds = 150;

constexpr std::uint32_t kEvents = IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE | IN_DELETE | IN_ATTRIB;

bool SameFile(const struct stat& left, const struct stat& right)
{
    return left.st_ino == right.st_ino && left.st_dev == right.st_dev &&
           left.st_size == right.st_size && left.st_mtim.tv_sec == right.st_mtim.tv_sec &&
           left.st_mtim.tv_nsec == right.st_mtim.tv_nsec;
}

} // namespace

ModuleWatcher::ModuleWatcher() : mDescriptor(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}

ModuleWatcher::~ModuleWatcher()
{
    if (mDescriptor >= 0)
    {
        ::close(mDescriptor);
    }
}

bool ModuleWatcher::Watch(const std::vector<std::string>& paths, std::string& error)
{
    if (mDescriptor < 0)
    {
        error = std::string("cannot watch files: ") + std::strerror(errno);
        return false;
    }
    // A directory watched before keeps its watch descriptor (adding it again gives the same
    // one), so that the events already queued for it still count: a file replaced while
    // the list changes is not missed. Only the directories no longer wanted are let go.
    std::vector<int> directories;
    std::vector<File> files;
    for (const std::string& path : paths)
    {
        const std::size_t slash = path.rfind('/');
        const std::string directory = slash == std::string::npos ? "." : path.substr(0, slash + 1);
        const int watch = ::inotify_add_watch(mDescriptor, directory.c_str(), kEvents);
        if (watch < 0)
        {
            error = "cannot watch '" + directory + "': " + std::strerror(errno);
            return false;
        }
        directories.push_back(watch);
        files.push_back({path, slash == std::string::npos ? path : path.substr(slash + 1), watch});
    }
    for (const int directory : mDirectories)
    {
        if (std::find(directories.begin(), directories.end(), directory) == directories.end())
        {
            ::inotify_rm_watch(mDescriptor, directory);
        }
    }
    mDirectories = std::move(directories);
    mFiles = std::move(files);
    return true;
}

bool ModuleWatcher::TakeEvents()
{
    bool touched = false;
    alignas(inotify_event) char buffer[16 * (sizeof(inotify_event) + NAME_MAX + 1)];
    for (;;)
    {
        const ssize_t length = ::read(mDescriptor, buffer, sizeof buffer);
        if (length <= 0)
        {
            return touched;
        }
        for (ssize_t offset = 0; offset < length;)
        {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
            offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            for (File& file : mFiles)
            {
                if (event->len != 0 && file.directory == event->wd && file.name == event->name)
                {
                    file.touched = true;
                    touched = true;
                }
            }
        }
    }
}

std::vector<std::string> ModuleWatcher::Settle(const std::function<bool()>& interrupted)
{
    std::vector<struct stat> last(mFiles.size());
    std::vector<bool> seen(mFiles.size(), false);
    for (;;)
    {
        pollfd ready{mDescriptor, POLLIN, 0};
        const int result = ::poll(&ready, 1, kQuietMilliseconds);
        if (interrupted())
        {
            return {};
        }
        if (result != 0)
        {
            // Still being written, or EINTR: the quiet moment starts again.
            TakeEvents();
            continue;
        }
        bool stable = true;
        for (std::size_t index = 0; index < mFiles.size(); ++index)
        {
            if (!mFiles[index].touched)
            {
                continue;
            }
            struct stat now;
            // Gone (the linker removes first) or not yet whole: wait for the next event.
            if (::stat(mFiles[index].path.c_str(), &now) != 0 ||
                !ModuleFile::Inspect(mFiles[index].path).problem.empty())
            {
                stable = false;
                seen[index] = false;
                continue;
            }
            if (!seen[index] || !SameFile(now, last[index]))
            {
                stable = false;
            }
            last[index] = now;
            seen[index] = true;
        }
        if (stable)
        {
            std::vector<std::string> changed;
            for (File& file : mFiles)
            {
                if (file.touched)
                {
                    changed.push_back(file.path);
                    file.touched = false;
                }
            }
            return changed;
        }
    }
}

} // namespace TeluvConsole
