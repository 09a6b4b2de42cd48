#include "run/ResultSpool.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace TeluvConsole::ResultSpool
{
namespace
{

// The worker's mapping: address space only, its pages come as they are written. What lies
// beyond it (a worker that wrote this much) goes through pwrite too.
constexpr std::size_t kMapped = std::size_t(1) << 30;
// Larger frames (a case's output) go through pwrite: one call costs nothing beside them, and
// their pages never count as the worker's memory.
constexpr std::size_t kCopiedAtMost = 64 * 1024;
// The file grows by at least this much at a time: one ftruncate per so many bytes of frames.
constexpr off_t kGrowth = off_t(1) << 20;

std::atomic<std::uint64_t>* EndIn(void* page)
{
    // The file starts zeroed, which is the atomic's value as well.
    return static_cast<std::atomic<std::uint64_t>*>(page);
}

} // namespace

int Create(std::string& error)
{
    const int descriptor = ::memfd_create("teluv-worker-results", MFD_CLOEXEC);
    if (descriptor < 0 || ::ftruncate(descriptor, kDataStart + kGrowth) != 0 ||
        ::lseek(descriptor, kParked, SEEK_SET) != kParked)
    {
        error = std::string("cannot create a worker's results spool: ") + std::strerror(errno);
        if (descriptor >= 0)
        {
            ::close(descriptor);
        }
        return -1;
    }
    // Nothing is published yet: the end is the start of the frames.
    const std::uint64_t start = kDataStart;
    if (::pwrite(descriptor, &start, sizeof start, 0) != static_cast<ssize_t>(sizeof start))
    {
        error = std::string("cannot create a worker's results spool: ") + std::strerror(errno);
        ::close(descriptor);
        return -1;
    }
    return descriptor;
}

Writer::~Writer()
{
    if (mMapping != nullptr)
    {
        ::munmap(mMapping, kMapped);
        ::close(mDescriptor);
    }
}

bool Writer::Open(int descriptor)
{
    struct stat status
    {
    };
    if (descriptor < 0 || ::fstat(descriptor, &status) != 0)
    {
        return false;
    }
    void* mapping =
        ::mmap(nullptr, kMapped, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_NORESERVE, descriptor, 0);
    if (mapping == MAP_FAILED)
    {
        return false;
    }
    mDescriptor = descriptor;
    mMapping = static_cast<char*>(mapping);
    mEnd = EndIn(mapping);
    mWritten = static_cast<off_t>(mEnd->load(std::memory_order_acquire));
    mSize = status.st_size;
    return true;
}

bool Writer::Append(const std::string& bytes)
{
    if (bytes.empty())
    {
        return true;
    }
    const off_t end = mWritten + static_cast<off_t>(bytes.size());
    if (end > mSize)
    {
        const off_t size = (end + kGrowth) & ~(kGrowth - 1);
        if (::ftruncate(mDescriptor, size) != 0)
        {
            return false;
        }
        mSize = size;
    }
    if (static_cast<std::size_t>(end) <= kMapped && bytes.size() <= kCopiedAtMost)
    {
        std::memcpy(mMapping + mWritten, bytes.data(), bytes.size());
    }
    else
    {
        std::size_t done = 0;
        while (done < bytes.size())
        {
            const ssize_t put = ::pwrite(mDescriptor, bytes.data() + done, bytes.size() - done,
                                         mWritten + static_cast<off_t>(done));
            if (put < 0 && errno == EINTR)
            {
                continue;
            }
            if (put <= 0)
            {
                return false;
            }
            done += static_cast<std::size_t>(put);
        }
    }
    mWritten = end;
    // After the bytes: a reader that sees the end sees what lies before it.
    mEnd->store(static_cast<std::uint64_t>(end), std::memory_order_release);
    return true;
}

bool Writer::Intact(int wellKnown)
{
    // The happy path is this one call: a write moved the offset, a close or a pipe in its
    // place fails it.
    const off_t at = ::lseek(wellKnown, 0, SEEK_CUR);
    if (at == kParked)
    {
        return true;
    }
    struct stat ours
    {
    };
    struct stat theirs
    {
    };
    if (at < 0 || ::fstat(mDescriptor, &ours) != 0 || ::fstat(wellKnown, &theirs) != 0 ||
        ours.st_dev != theirs.st_dev || ours.st_ino != theirs.st_ino)
    {
        ::dup2(mDescriptor, wellKnown);
    }
    // What the case wrote lies at the parked offset, past every frame.
    while (::ftruncate(mDescriptor, mSize) != 0 && errno == EINTR)
    {
    }
    ::lseek(mDescriptor, kParked, SEEK_SET);
    return false;
}

void Writer::Resync()
{
    mWritten = static_cast<off_t>(mEnd->load(std::memory_order_acquire));
    struct stat status
    {
    };
    if (::fstat(mDescriptor, &status) == 0)
    {
        mSize = status.st_size;
    }
}

Reader::~Reader()
{
    if (mEnd != nullptr)
    {
        ::munmap(const_cast<std::atomic<std::uint64_t>*>(mEnd), kDataStart);
    }
}

bool Reader::Open(int descriptor)
{
    void* page = ::mmap(nullptr, kDataStart, PROT_READ, MAP_SHARED, descriptor, 0);
    if (page == MAP_FAILED)
    {
        return false;
    }
    mDescriptor = descriptor;
    mEnd = EndIn(page);
    mRead = kDataStart;
    mFreed = kDataStart;
    return true;
}

void Reader::Read(Protocol::FrameBuffer& frames, std::size_t limit, bool& more)
{
    more = false;
    if (mEnd == nullptr)
    {
        return;
    }
    const off_t end = static_cast<off_t>(mEnd->load(std::memory_order_acquire));
    char buffer[65536];
    std::size_t taken = 0;
    while (mRead < end)
    {
        if (taken >= limit)
        {
            more = true;
            break;
        }
        const std::size_t wanted = static_cast<std::size_t>(
            end - mRead < static_cast<off_t>(sizeof buffer) ? end - mRead : sizeof buffer);
        const ssize_t got = ::pread(mDescriptor, buffer, wanted, mRead);
        if (got < 0 && errno == EINTR)
        {
            continue;
        }
        if (got <= 0)
        {
            break; // an end past the file's: the frames read so far say what is wrong
        }
        frames.Append(buffer, static_cast<std::size_t>(got));
        mRead += got;
        taken += static_cast<std::size_t>(got);
    }
    // What has been read is given back, so that the spool holds no more than what is unread.
    constexpr off_t kFreeEvery = 1 << 20;
    if (mRead - mFreed >= kFreeEvery)
    {
        const off_t upTo = mRead & ~static_cast<off_t>(4095);
        if (::fallocate(mDescriptor, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, mFreed,
                        upTo - mFreed) == 0)
        {
            mFreed = upTo;
        }
    }
}

} // namespace TeluvConsole::ResultSpool
