#pragma once

#include <cstddef>
#include <cstdint>

namespace TeluvConsole
{

// A range of a file mapped shared and writable, for rewriting a few bytes in place without
// a system call: the stores land in the page cache, which every reader of the file and the
// file itself after a kill see, as after a write(2). The range must lie within the file.
class FileWindow
{
public:
    FileWindow() = default;
    ~FileWindow() { Unmap(); }
    FileWindow(const FileWindow&) = delete;
    FileWindow& operator=(const FileWindow&) = delete;

    // False when the file cannot be mapped (then nothing is): write it the usual way.
    bool Map(int descriptor, std::uint64_t offset, std::size_t length) noexcept;
    void Unmap() noexcept;
    bool Covers(std::size_t count) const noexcept { return mStart != nullptr && count <= mLength; }
    // At the start of the range; `count` within it. Async-signal-safe.
    void Write(const char* bytes, std::size_t count) noexcept;

private:
    void* mBase = nullptr;
    std::size_t mMapped = 0;
    char* mStart = nullptr;
    std::size_t mLength = 0;
};

} // namespace TeluvConsole
