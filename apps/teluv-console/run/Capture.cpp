#include "run/Capture.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace TeluvConsole::CaptureFile
{

int Create(std::string& error, const char* name, const char* directory)
{
    if (directory == nullptr)
    {
        directory = std::getenv("TMPDIR");
    }
    if (directory == nullptr || *directory == '\0')
    {
        directory = "/tmp";
    }
    int descriptor = ::open(directory, O_TMPFILE | O_RDWR | O_APPEND | O_CLOEXEC, 0600);
    if (descriptor < 0)
    {
        // A file system without unnamed files: memory then, still capped per case.
        descriptor = ::memfd_create(name, MFD_CLOEXEC);
        if (descriptor >= 0)
        {
            ::fcntl(descriptor, F_SETFL, O_APPEND);
        }
    }
    if (descriptor < 0)
    {
        error = std::string("cannot create a file for a worker's output in '") + directory +
                "': " + std::strerror(errno);
    }
    return descriptor;
}

Protocol::Capture Take(int descriptor)
{
    Protocol::Capture capture;
    // The end of the file is its size; finding it costs less than a whole fstat, and this
    // runs after every case.
    const off_t size = descriptor < 0 ? -1 : ::lseek(descriptor, 0, SEEK_END);
    if (size <= 0)
    {
        return capture;
    }
    capture.total = static_cast<std::uint64_t>(size);
    const std::size_t keep =
        capture.total < kKeptBytes ? static_cast<std::size_t>(capture.total) : kKeptBytes;
    capture.kept.resize(keep);
    std::size_t done = 0;
    while (done < keep)
    {
        const ssize_t got =
            ::pread(descriptor, capture.kept.data() + done, keep - done, static_cast<off_t>(done));
        if (got < 0 && errno == EINTR)
        {
            continue;
        }
        if (got <= 0)
        {
            break;
        }
        done += static_cast<std::size_t>(got);
    }
    capture.kept.resize(done);
    // With O_APPEND the next write lands at the new end, that is at the start.
    while (::ftruncate(descriptor, 0) != 0 && errno == EINTR)
    {
    }
    return capture;
}

} // namespace TeluvConsole::CaptureFile
