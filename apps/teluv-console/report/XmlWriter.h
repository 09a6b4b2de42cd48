#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace TeluvConsole
{

// Where rendered bytes go: a string in memory or a file descriptor.
class ByteSink
{
public:
    virtual ~ByteSink() = default;
    virtual void Write(const char* bytes, std::size_t count) = 0;

protected:
    ByteSink() = default;
    ByteSink(const ByteSink&) = default;
    ByteSink& operator=(const ByteSink&) = default;
};

class StringSink final : public ByteSink
{
public:
    explicit StringSink(std::string& out) : mOut(out) {}
    void Write(const char* bytes, std::size_t count) override { mOut.append(bytes, count); }

private:
    std::string& mOut;
};

// Writes to a file descriptor at an offset of its own (pwrite), from `offset` on; small
// writes are gathered in `buffer` (the caller's, so its storage serves many sinks) up to
// a chunk. The first failure is kept (Error()) and every later write dropped, so a caller
// checks once, after Drain.
class PositionedSink final : public ByteSink
{
public:
    PositionedSink(int descriptor, std::uint64_t offset, std::string& buffer)
        : mDescriptor(descriptor), mOffset(offset), mBuffer(buffer)
    {
        mBuffer.clear();
    }
    void Write(const char* bytes, std::size_t count) override;
    // Writes what is gathered.
    void Drain();
    // Where the next byte goes.
    std::uint64_t Offset() const noexcept { return mOffset + mBuffer.size(); }
    int Error() const noexcept { return mError; }

private:
    static constexpr std::size_t kChunk = 64 * 1024;
    void Put(const char* bytes, std::size_t count);

    int mDescriptor;
    std::uint64_t mOffset;
    std::string& mBuffer;
    int mError = 0;
};

// Writes all `count` bytes at `offset`, retrying partial writes and EINTR; 0 or the errno.
int PositionedWriteAll(int descriptor, std::uint64_t offset, const char* bytes,
                       std::size_t count) noexcept;

// Streams XML 1.0 in UTF-8 to a sink, escaping as it goes: what it is given is never held
// whole, so a message of any size costs one pass and a fixed buffer. Text comes as UTF-16
// (a lone surrogate becomes U+FFFD) or as UTF-8 bytes (an ill-formed sequence becomes
// U+FFFD). Characters XML cannot carry at all, not even as references (controls other than
// tab, line feed and carriage return; U+FFFE, U+FFFF), are written as text in the escapes
// the check messages use (\x1B, \u{FFFE}), so a reader still sees them. In an attribute tab and line ends are character references, which
// a parser keeps where it would turn the literal characters into spaces; a carriage return
// is one in text too, where a parser would turn it into a line feed.
class XmlWriter
{
public:
    explicit XmlWriter(ByteSink& sink) : mSink(sink) {}
    ~XmlWriter() { Flush(); }
    XmlWriter(const XmlWriter&) = delete;
    XmlWriter& operator=(const XmlWriter&) = delete;

    // Markup as is; the caller makes sure it is well-formed.
    XmlWriter& Raw(std::string_view markup);
    XmlWriter& Text(std::u16string_view text);
    XmlWriter& TextUTF8(std::string_view bytes);
    // ` name="value"`.
    XmlWriter& Attribute(std::string_view name, std::u16string_view value);
    // For values that are ASCII by construction: counts, times, fixed words.
    XmlWriter& AsciiAttribute(std::string_view name, std::string_view value);

    void Flush();

private:
    static constexpr std::size_t kBufferSize = 64 * 1024;
    // Room for the longest escape of one character: \u{FFFF}.
    static constexpr std::size_t kLongest = 8;

    void Escaped(std::u16string_view text, bool attribute);
    void Character(char32_t c);
    void Reserve(std::size_t count)
    {
        if (mUsed + count > kBufferSize)
        {
            Flush();
        }
    }

    ByteSink& mSink;
    std::size_t mUsed = 0;
    char mBuffer[kBufferSize];
};

} // namespace TeluvConsole
