/*
 * Maps a byte range of a file so that it can be overwritten through memory. Map drops the previous
 * mapping first and sets the fields only on success, so Covers refuses until a range is mapped.
 */
#include "report/FileWindow.h"

#include <cstring>
#include <sys/mman.h>
#include <unistd.h>

namespace TeluvConsole
{

bool FileWindow::Map(int descriptor, std::uint64_t offset, std::size_t length) noexcept
{
    Unmap();
    const long page = ::sysconf(_SC_PAGESIZE);
    if (page <= 0 || length == 0)
    {
        return false;
    }
    // mmap needs a page-aligned offset: with 4096-byte pages, offset 5000 and length 10 map 914
    // bytes from 4096, and mStart lies 904 bytes in.
    const std::uint64_t start = offset - offset % static_cast<std::uint64_t>(page);
    const std::size_t mapped = static_cast<std::size_t>(offset - start) + length;
    void* base = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_SHARED, descriptor,
                        static_cast<off_t>(start));
    if (base == MAP_FAILED)
    {
        return false;
    }
    mBase = base;
    mMapped = mapped;
    mStart = static_cast<char*>(base) + (offset - start);
    mLength = length;
    return true;
}

void FileWindow::Unmap() noexcept
{
    if (mBase != nullptr)
    {
        ::munmap(mBase, mMapped);
    }
    mBase = nullptr;
    mStart = nullptr;
    mMapped = 0;
    mLength = 0;
}

void FileWindow::Write(const char* bytes, std::size_t count) noexcept
{
    // Nothing is checked here; Covers tells beforehand whether `count` fits.
    std::memcpy(mStart, bytes, count);
}

} // namespace TeluvConsole
