#include <TeluvFoundation/AddressRange.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <fcntl.h>
#include <new>
#include <sys/mman.h>
#include <sys/uio.h>
#include <unistd.h>

namespace Teluv
{
namespace
{

// Set once the kernel refuses process_vm_readv (not built in, or forbidden by a seccomp
// filter); neither changes for the life of the process, so the maps are read from then on.
std::atomic<bool> gVmReadUnavailable{false};

enum class Answer
{
    Yes,
    No,
    Unknown // the kernel would not say; ask /proc/self/maps
};

std::uintptr_t PageSize() noexcept
{
    static const std::uintptr_t size = []
    {
        const long value = ::sysconf(_SC_PAGESIZE);
        return value > 0 ? static_cast<std::uintptr_t>(value) : std::uintptr_t{4096};
    }();
    return size;
}

// getpid() is a system call of its own, so the answer is kept, in a page the kernel wipes
// in a forked child: a child, however it was made, finds zero there and asks again.
// (A vfork child shares the page, and the memory it asks about, with its parent.)
pid_t OwnPid() noexcept
{
    static std::atomic<pid_t>* const slot = []() -> std::atomic<pid_t>*
    {
        void* page =
            ::mmap(nullptr, PageSize(), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (page == MAP_FAILED)
        {
            return nullptr;
        }
        if (::madvise(page, PageSize(), MADV_WIPEONFORK) != 0)
        {
            ::munmap(page, PageSize());
            return nullptr; // before Linux 4.14: ask every time
        }
        return new (page) std::atomic<pid_t>(0);
    }();
    static_assert(std::atomic<pid_t>::is_always_lock_free); // all-zero bytes are a valid 0
    if (slot == nullptr)
    {
        return ::getpid();
    }
    pid_t pid = slot->load(std::memory_order_relaxed);
    if (pid == 0)
    {
        pid = ::getpid();
        slot->store(pid, std::memory_order_relaxed);
    }
    return pid;
}

// Asks the kernel to copy one byte of every page of [first, last] out of our own address
// space. It copies up to the first unreadable one and never raises a fault doing so.
Answer AreAllPagesReadable(std::uintptr_t first, std::uintptr_t last) noexcept
{
    // Well below IOV_MAX, so the arrays stay small on the caller's stack.
    constexpr std::size_t kBatch = IOV_MAX < 256 ? IOV_MAX : 256;
    static_assert(kBatch > 0);

    const std::uintptr_t pageSize = PageSize();
    const std::uintptr_t lastPage = last & ~(pageSize - 1);
    char sink[kBatch];
    iovec remote[kBatch];

    std::uintptr_t next = first; // the byte that stands for the next page to ask about
    bool more = true;
    while (more)
    {
        std::size_t count = 0;
        while (more && count < kBatch)
        {
            remote[count].iov_base = reinterpret_cast<void*>(next);
            remote[count].iov_len = 1;
            ++count;
            const std::uintptr_t page = next & ~(pageSize - 1);
            more = page != lastPage;
            next = page + pageSize;
        }
        iovec local{sink, count};
        const ssize_t copied = ::process_vm_readv(OwnPid(), &local, 1, remote, count, 0);
        if (copied < 0)
        {
            // EFAULT: the first page of this batch is not readable. Anything else (no such
            // call, a filter forbids it, no memory) says nothing about the range.
            if (errno == EFAULT)
            {
                return Answer::No;
            }
            if (errno == ENOSYS || errno == EPERM)
            {
                gVmReadUnavailable.store(true, std::memory_order_relaxed);
            }
            return Answer::Unknown;
        }
        if (static_cast<std::size_t>(copied) != count)
        {
            return Answer::No;
        }
    }
    return Answer::Yes;
}

// Follows /proc/self/maps as it is read and decides whether consecutive mappings with
// the wanted permissions cover [first, last]. The lines come sorted by address; only
// "start-end perms" at the head of each line matters, so a line of any length is fine.
class MapsCoverage
{
public:
    MapsCoverage(std::uintptr_t first, std::uintptr_t last, bool writable) noexcept
        : mCursor(first), mLast(last), mWantWritable(writable)
    {
    }

    // Feeds the next piece of the text; returns false once the answer is known.
    bool Feed(const char* text, std::size_t size) noexcept
    {
        for (std::size_t index = 0; index < size && mVerdict == Verdict::Open; ++index)
        {
            Take(text[index]);
        }
        return mVerdict == Verdict::Open;
    }

    // The answer once the text has ended (or Feed returned false).
    bool Covered() const noexcept { return mVerdict == Verdict::Covered; }

private:
    enum class Field
    {
        Start,
        End,
        Permissions,
        Rest
    };
    enum class Verdict
    {
        Open,
        Covered,
        NotCovered
    };

    static int HexDigit(char c) noexcept
    {
        if (c >= '0' && c <= '9')
        {
            return c - '0';
        }
        if (c >= 'a' && c <= 'f')
        {
            return c - 'a' + 10;
        }
        return -1;
    }

    bool AddDigit(std::uintptr_t& number, char c) noexcept
    {
        const int digit = HexDigit(c);
        if (digit < 0 || number > (UINTPTR_MAX >> 4))
        {
            return false;
        }
        number = (number << 4) | static_cast<std::uintptr_t>(digit);
        return true;
    }

    void Take(char c) noexcept
    {
        switch (mField)
        {
        case Field::Start:
            if (c == '-')
            {
                mField = Field::End;
            }
            else if (!AddDigit(mLow, c))
            {
                mVerdict = Verdict::NotCovered; // not the text we know: claim nothing
            }
            break;
        case Field::End:
            if (c == ' ')
            {
                mField = Field::Permissions;
                mPermissionIndex = 0;
            }
            else if (!AddDigit(mHigh, c))
            {
                mVerdict = Verdict::NotCovered;
            }
            break;
        case Field::Permissions:
            if (mPermissionIndex == 0)
            {
                mReadable = c == 'r';
            }
            else if (mPermissionIndex == 1)
            {
                mWritable = c == 'w';
            }
            if (++mPermissionIndex == 4)
            {
                EndOfMapping();
                mField = Field::Rest;
            }
            break;
        case Field::Rest:
            break;
        }
        if (c == '\n' && mVerdict == Verdict::Open)
        {
            if (mField != Field::Rest)
            {
                mVerdict = Verdict::NotCovered;
            }
            mField = Field::Start;
            mLow = 0;
            mHigh = 0;
        }
    }

    void EndOfMapping() noexcept
    {
        if (mHigh <= mLow || mHigh <= mCursor)
        {
            return; // empty, or wholly below the part still to be covered
        }
        if (mLow > mCursor || !mReadable || (mWantWritable && !mWritable))
        {
            mVerdict = Verdict::NotCovered;
            return;
        }
        if (mHigh - 1 >= mLast)
        {
            mVerdict = Verdict::Covered;
            return;
        }
        mCursor = mHigh;
    }

    std::uintptr_t mCursor; // the lowest address not yet known to be covered
    std::uintptr_t mLast;
    bool mWantWritable;
    Verdict mVerdict = Verdict::Open;
    Field mField = Field::Start;
    std::uintptr_t mLow = 0;
    std::uintptr_t mHigh = 0;
    int mPermissionIndex = 0;
    bool mReadable = false;
    bool mWritable = false;
};

// Plain system calls and a buffer on the stack: this may run where allocating is unwise.
bool IsCoveredByMappings(std::uintptr_t first, std::uintptr_t last, bool writable) noexcept
{
    const int descriptor = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
    {
        return false; // cannot tell, so do not vouch for the memory
    }
    MapsCoverage coverage(first, last, writable);
    char buffer[4096];
    for (;;)
    {
        const ssize_t count = ::read(descriptor, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
        {
            continue;
        }
        if (count <= 0 || !coverage.Feed(buffer, static_cast<std::size_t>(count)))
        {
            break;
        }
    }
    ::close(descriptor);
    return coverage.Covered();
}

} // namespace

bool IsValidAddressRange(const void* address, std::size_t bytes, bool writable)
{
    if (address == nullptr)
    {
        return false;
    }
    if (bytes == 0)
    {
        return true;
    }
    const auto first = reinterpret_cast<std::uintptr_t>(address);
    if (bytes - 1 > UINTPTR_MAX - first)
    {
        return false; // wraps around the address space
    }
    const std::uintptr_t last = first + (bytes - 1);

    if (!gVmReadUnavailable.load(std::memory_order_relaxed))
    {
        const Answer readable = AreAllPagesReadable(first, last);
        if (readable == Answer::No)
        {
            return false;
        }
        if (readable == Answer::Yes && !writable)
        {
            return true;
        }
    }
    // Only the maps tell whether a page may be written, short of writing to it.
    return IsCoveredByMappings(first, last, writable);
}

} // namespace Teluv
