#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace TeluvConsole
{

// What a case wrote to one of its standard streams, as bytes: held in memory, or lying in
// a file (a spool) that stays open while anyone holds the output. Either way it knows how
// much it keeps and how much the case wrote in all; the rest was dropped.
class CapturedOutput
{
public:
    // An open file, closed with its last holder.
    class File
    {
    public:
        explicit File(int descriptor) noexcept : mDescriptor(descriptor) {}
        ~File();
        File(const File&) = delete;
        File& operator=(const File&) = delete;
        int Descriptor() const noexcept { return mDescriptor; }

    private:
        int mDescriptor;
    };

    CapturedOutput() = default;

    // Kept in memory; `written` counts what was dropped too (at least bytes.size()).
    void Assign(std::string bytes, std::uint64_t written);
    // More of the same stream. A spooled one is read into memory first.
    void Append(std::string_view bytes, std::uint64_t written);
    void Append(const CapturedOutput& more);
    // `size` bytes at `offset` of `file`.
    void AssignFile(std::shared_ptr<const File> file, std::uint64_t offset, std::uint64_t size,
                    std::uint64_t written);
    void Clear() noexcept;

    bool Empty() const noexcept { return Size() == 0; }
    // The bytes kept.
    std::uint64_t Size() const noexcept { return mFile ? mSize : mBytes.size(); }
    // The bytes the case wrote, kept or not.
    std::uint64_t Written() const noexcept { return mWritten; }
    bool Truncated() const noexcept { return mWritten > Size(); }
    bool Spooled() const noexcept { return mFile != nullptr; }

    // Writes the kept bytes to `descriptor`. False, errno set, when a read or write failed.
    bool CopyTo(int descriptor) const;
    // The kept bytes; read from the file when spooled (empty if that read fails).
    std::string Bytes() const;

private:
    std::string mBytes;
    std::shared_ptr<const File> mFile;
    std::uint64_t mOffset = 0;
    std::uint64_t mSize = 0;
    std::uint64_t mWritten = 0;
};

} // namespace TeluvConsole
