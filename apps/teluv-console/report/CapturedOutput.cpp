/*
 * Holds a stream's bytes either in a string or as a range of a shared open file, and reads both
 * forms back through the same calls. Whether mFile is set decides which form counts. Every change
 * keeps the written total at least as large as the kept size, which is what Truncated() compares.
 */
#include "report/CapturedOutput.h"

#include <kestova/DescriptorOutputStream.h>

#include <cerrno>
#include <unistd.h>

namespace TeluvConsole
{
namespace
{

bool WriteAll(int descriptor, const char* data, std::size_t size)
{
    // The helper returns an error number, 0 for success; it goes into errno because CopyTo()
    // promises its caller the reason there.
    const int error = kestova::WriteAll(descriptor, data, size);
    errno = error;
    return error == 0;
}

// Calls `sink` with the file's bytes in blocks; false when a read or the sink failed.
template <class Sink>
bool ReadFile(int descriptor, std::uint64_t offset, std::uint64_t size, const Sink& sink)
{
    char block[64 * 1024];
    while (size > 0)
    {
        const std::size_t wanted =
            size < sizeof block ? static_cast<std::size_t>(size) : sizeof block;
        // pread leaves the descriptor's own position alone, so holders sharing one file don't
        // disturb each other. 150000 bytes arrive as at most 65536, 65536 and 18928; a shorter
        // read just takes more rounds.
        const ssize_t got = ::pread(descriptor, block, wanted, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR)
        {
            continue;
        }
        if (got <= 0)
        {
            if (got == 0)
            {
                errno = EIO; // shorter than it was said to be
            }
            return false;
        }
        if (!sink(block, static_cast<std::size_t>(got)))
        {
            return false;
        }
        offset += static_cast<std::uint64_t>(got);
        size -= static_cast<std::uint64_t>(got);
    }
    return true;
}

} // namespace

CapturedOutput::File::~File()
{
    if (mDescriptor >= 0)
    {
        ::close(mDescriptor);
    }
}

void CapturedOutput::Assign(std::string bytes, std::uint64_t written)
{
    mFile.reset();
    mBytes = std::move(bytes);
    mWritten = written < mBytes.size() ? mBytes.size() : written;
}

void CapturedOutput::Append(std::string_view bytes, std::uint64_t written)
{
    if (mFile)
    {
        const std::uint64_t before = mWritten;
        // Bytes() is evaluated before Assign() lets go of the file. If that read fails, the old
        // bytes are lost but their count stays, so the output shows as truncated.
        Assign(Bytes(), before);
    }
    mBytes.append(bytes);
    // With 10 bytes given, a count of 25 adds 25, and a count of 4 is raised to 10.
    mWritten += written < bytes.size() ? bytes.size() : written;
}

void CapturedOutput::Append(const CapturedOutput& more)
{
    if (more.Written() == 0)
    {
        return;
    }
    if (Written() == 0)
    {
        *this = more;
        return;
    }
    Append(more.Bytes(), more.Written());
}

void CapturedOutput::AssignFile(std::shared_ptr<const File> file, std::uint64_t offset,
                                std::uint64_t size, std::uint64_t written)
{
    mBytes.clear();
    mFile = std::move(file);
    mOffset = offset;
    mSize = size;
    mWritten = written < size ? size : written;
}

void CapturedOutput::Clear() noexcept
{
    mBytes.clear();
    mFile.reset();
    mOffset = 0;
    mSize = 0;
    mWritten = 0;
}

bool CapturedOutput::CopyTo(int descriptor) const
{
    if (!mFile)
    {
        return WriteAll(descriptor, mBytes.data(), mBytes.size());
    }
    return ReadFile(mFile->Descriptor(), mOffset, mSize,
                    [descriptor](const char* data, std::size_t size)
                    { return WriteAll(descriptor, data, size); });
}

std::string CapturedOutput::Bytes() const
{
    if (!mFile)
    {
        return mBytes;
    }
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(mSize));
    if (!ReadFile(mFile->Descriptor(), mOffset, mSize,
                  [&bytes](const char* data, std::size_t size)
                  {
                      bytes.append(data, size);
                      return true;
                  }))
    {
        // A read that broke off midway leaves nothing rather than a part that looks whole.
        bytes.clear();
    }
    return bytes;
}

} // namespace TeluvConsole
