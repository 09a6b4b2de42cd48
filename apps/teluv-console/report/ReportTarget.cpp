#include "report/ReportTarget.h"

#include <kestova/DescriptorOutputStream.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace TeluvConsole
{
namespace
{

bool IsSpecialTree(const std::string& path)
{
    return path.compare(0, 5, "/dev/") == 0 || path.compare(0, 6, "/proc/") == 0;
}

// Follows symbolic links to the path they end at. Stops at a path under /dev or /proc:
// their links (/dev/stdout, /proc/self/fd/1) name descriptors, not files. `special` tells
// whether it stopped there.
std::string Resolved(std::string path, bool& special)
{
    for (int hop = 0; hop < 40; ++hop)
    {
        special = IsSpecialTree(path);
        struct stat status = {};
        if (special || ::lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode))
        {
            return path;
        }
        char target[PATH_MAX];
        const ssize_t length = ::readlink(path.c_str(), target, sizeof target - 1);
        if (length <= 0)
        {
            return path;
        }
        std::string next(target, static_cast<std::size_t>(length));
        const std::size_t slash = path.rfind('/');
        if (next[0] != '/' && slash != std::string::npos)
        {
            next = path.substr(0, slash + 1) + next;
        }
        path = next;
    }
    return path; // a loop: open() reports it
}

bool IsRefusal(int error)
{
    return error == EACCES || error == EPERM || error == EROFS;
}

} // namespace

ReportTarget::~ReportTarget()
{
    if (mDescriptor >= 0)
    {
        ::close(mDescriptor);
    }
}

bool ReportTarget::Open(const std::string& path, const std::string& initial, std::string& error)
{
    bool special = false;
    const std::string target = Resolved(path, special);
    struct stat status = {};
    const bool exists = ::stat(target.c_str(), &status) == 0;
    if (special || (exists && !S_ISREG(status.st_mode)))
    {
        // Appending keeps what a regular file behind /dev/stdout already holds.
        const int append = exists && S_ISREG(status.st_mode) ? O_APPEND : 0;
        mDescriptor = ::open(target.c_str(), O_WRONLY | O_CLOEXEC | append);
        mKind = Kind::Stream;
        if (mDescriptor < 0)
        {
            error = std::strerror(errno);
            return false;
        }
        return true;
    }

    // The temporary file lies beside the target, so the rename stays on one file system;
    // it is named after this process, so a leftover one is from an earlier process.
    mKind = Kind::Seekable;
    const std::string temporary = target + "." + std::to_string(::getpid()) + ".tmp";
    const int flags = O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC;
    int descriptor = ::open(temporary.c_str(), flags, 0666);
    if (descriptor < 0 && errno == EEXIST && ::unlink(temporary.c_str()) == 0)
    {
        descriptor = ::open(temporary.c_str(), flags, 0666);
    }
    if (descriptor < 0)
    {
        const int refused = errno;
        if (!IsRefusal(refused) || !exists)
        {
            error = std::strerror(refused);
            return false;
        }
        mDescriptor = ::open(target.c_str(), O_RDWR | O_TRUNC | O_CLOEXEC);
        if (mDescriptor < 0)
        {
            error = std::strerror(errno);
            return false;
        }
        const int failure = kestova::WriteAll(mDescriptor, initial.data(), initial.size());
        if (failure != 0)
        {
            error = std::strerror(failure);
            return false;
        }
        return true;
    }
    int failure = kestova::WriteAll(descriptor, initial.data(), initial.size());
    if (failure == 0 && ::rename(temporary.c_str(), target.c_str()) != 0)
    {
        failure = errno;
    }
    if (failure != 0)
    {
        ::close(descriptor);
        ::unlink(temporary.c_str());
        error = std::strerror(failure);
        return false;
    }
    mDescriptor = descriptor;
    return true;
}

} // namespace TeluvConsole
