#include <kestova/oUTF16StringStream.h>

#include <algorithm>
#include <climits>
#include <exception>

namespace kestova
{
namespace
{

// With its terminator this is a 256-byte block, the largest the small-block allocator
// serves from its free lists.
constexpr std::size_t kFirstCapacity = 127;

} // namespace

// The put area starts empty, so a stream that is never written never allocates.
UTF16StringBuffer::UTF16StringBuffer() = default;

UTF16StringBuffer::~UTF16StringBuffer() = default;

std::u16string_view UTF16StringBuffer::View() const noexcept
{
    return {pbase(), static_cast<std::size_t>(pptr() - pbase())};
}

UTF16String UTF16StringBuffer::Text() const
{
    const std::u16string_view text = View();
    return UTF16String(text.data(), text.size());
}

void UTF16StringBuffer::Clear() noexcept
{
    setp(mText.data(), mText.data() + mText.size());
}

void UTF16StringBuffer::Grow(std::size_t needed)
{
    const std::size_t used = static_cast<std::size_t>(pptr() - pbase());
    const std::size_t target = std::max({used + needed, 2 * mText.size(), kFirstCapacity});
    // Cut to the text first, so that moving to new storage copies only what was written.
    mText.resize(used);
    mText.resize(target);
    mText.resize(mText.capacity());
    setp(mText.data(), mText.data() + mText.size());
    Advance(used);
}

void UTF16StringBuffer::Advance(std::size_t units) noexcept
{
    // pbump takes an int.
    for (; units > INT_MAX; units -= INT_MAX)
    {
        pbump(INT_MAX);
    }
    pbump(static_cast<int>(units));
}

UTF16StringBuffer::int_type UTF16StringBuffer::overflow(int_type c)
{
    if (traits_type::eq_int_type(c, traits_type::eof()))
    {
        return traits_type::not_eof(c);
    }
    if (pptr() == epptr())
    {
        try
        {
            Grow(1);
        }
        catch (const std::exception&)
        {
            return traits_type::eof();
        }
    }
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
    return c;
}

std::streamsize UTF16StringBuffer::xsputn(const char16_t* text, std::streamsize count)
{
    if (count <= 0)
    {
        return 0;
    }
    std::size_t units = static_cast<std::size_t>(count);
    const std::size_t room = static_cast<std::size_t>(epptr() - pptr());
    if (units > room)
    {
        try
        {
            // Grow makes room for this many units beyond the text, not beyond the room left.
            Grow(units);
        }
        catch (const std::exception&)
        {
            units = room;
        }
    }
    if (units != 0)
    {
        traits_type::copy(pptr(), text, units);
        Advance(units);
    }
    return static_cast<std::streamsize>(units);
}

oUTF16StringStream::oUTF16StringStream()
{
    rdbuf(&mBuffer);
}

oUTF16StringStream::~oUTF16StringStream() = default;

UTF16String oUTF16StringStream::str() const
{
    return mBuffer.Text();
}

void oUTF16StringStream::Clear() noexcept
{
    mBuffer.Clear();
    clear();
}

} // namespace kestova
