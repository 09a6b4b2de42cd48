#pragma once

#include <kestova/Export.h>
#include <kestova/UTF16OutputStream.h>
#include <kestova/UTF16String.h>

#include <streambuf>
#include <string_view>

namespace kestova
{

// Stream buffer that appends everything written to it to a UTF16String it owns.
class KESTOVA_API UTF16StringBuffer : public std::basic_streambuf<char16_t>
{
public:
    UTF16StringBuffer();
    ~UTF16StringBuffer() override;

    UTF16StringBuffer(const UTF16StringBuffer&) = delete;
    UTF16StringBuffer& operator=(const UTF16StringBuffer&) = delete;

    // The text written so far.
    std::u16string_view View() const noexcept;
    UTF16String Text() const;
    // Forgets the text; the storage is kept for reuse.
    void Clear() noexcept;

protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char16_t* text, std::streamsize count) override;

private:
    // Makes room for at least `needed` more units after pptr().
    void Grow(std::size_t needed);
    void Advance(std::size_t units) noexcept;

    // The whole string is the put area: the text is [pbase(), pptr()), the rest is room.
    UTF16String mText;
};

// In-memory UTF16OutputStream; str() returns the text written so far.
class KESTOVA_API oUTF16StringStream : public UTF16OutputStream
{
public:
    oUTF16StringStream();
    ~oUTF16StringStream() override;

    UTF16String str() const;
    // Cheap access to the same text, valid until the next write.
    std::u16string_view View() const noexcept { return mBuffer.View(); }
    // Forgets the text and clears the error state.
    void Clear() noexcept;

private:
    UTF16StringBuffer mBuffer;
};

} // namespace kestova
