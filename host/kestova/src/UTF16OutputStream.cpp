#include <kestova/UTF16OutputStream.h>

#include <algorithm>
#include <charconv>
#include <cstdint>

#if defined(__GLIBCXX__)
#include <cxxabi.h>
#endif

namespace kestova
{
namespace
{

// Short narrow text goes unit by unit through sputc, which stores straight into the put
// area while there is room: measured faster than widening into a buffer for sputn.
constexpr std::size_t kShortText = 64;
// Longer narrow text is widened through a stack buffer of this many units.
constexpr std::size_t kNarrowChunk = 256;
// Room for any number we format: 22 octal digits of a 64-bit value, or the 24 characters
// of the longest shortest-form double, plus sign and prefix.
constexpr std::size_t kNumberChars = 40;

// Marks the stream bad without letting ios_base::failure replace the exception in flight.
void SetBadQuietly(std::basic_ios<char16_t>& stream)
{
    try
    {
        stream.setstate(std::ios_base::badbit);
    }
    catch (const std::ios_base::failure&)
    {
    }
}

bool PutEach(std::basic_streambuf<char16_t>& buffer, const char* text, std::size_t count)
{
    using Traits = std::char_traits<char16_t>;
    for (std::size_t index = 0; index < count; ++index)
    {
        if (Traits::eq_int_type(buffer.sputc(static_cast<unsigned char>(text[index])),
                                Traits::eof()))
        {
            return false;
        }
    }
    return true;
}

char* FormatUnsigned(char* begin, char* end, unsigned long long value,
                     std::ios_base::fmtflags flags)
{
    const std::ios_base::fmtflags field = flags & std::ios_base::basefield;
    const int base = field == std::ios_base::hex ? 16 : field == std::ios_base::oct ? 8 : 10;
    char* last = std::to_chars(begin, end, value, base).ptr;
    if (base == 16 && (flags & std::ios_base::uppercase) != 0)
    {
        std::transform(begin, last, begin,
                       [](char c) { return c >= 'a' ? char(c - 'a' + 'A') : c; });
    }
    return last;
}

template <class Floating>
std::size_t FormatFloating(char (&text)[kNumberChars], Floating value,
                           std::ios_base::fmtflags flags, char*& first)
{
    first = text + 1;
    char* last = std::to_chars(first, text + kNumberChars, value).ptr;
    if ((flags & std::ios_base::uppercase) != 0)
    {
        // Exponent and the names of infinity and NaN.
        std::transform(first, last, first,
                       [](char c) { return c >= 'a' ? char(c - 'a' + 'A') : c; });
    }
    if (*first != '-' && (flags & std::ios_base::showpos) != 0)
    {
        *--first = '+';
    }
    return static_cast<std::size_t>(last - first);
}

} // namespace

UTF16OutputStream::UTF16OutputStream(std::basic_streambuf<char16_t>* buffer) : Base(buffer) {}

UTF16OutputStream::UTF16OutputStream() : Base(nullptr) {}

UTF16OutputStream::~UTF16OutputStream() = default;

// put, write and flush need no facet: the base class's versions are the standard ones.
UTF16OutputStream& UTF16OutputStream::put(char16_t c)
{
    Base::put(c);
    return *this;
}

UTF16OutputStream& UTF16OutputStream::write(const char16_t* text, std::streamsize count)
{
    Base::write(text, count);
    return *this;
}

UTF16OutputStream& UTF16OutputStream::flush()
{
    Base::flush();
    return *this;
}

template <class Insert>
UTF16OutputStream& UTF16OutputStream::Guarded(Insert insert)
{
    const sentry guard(*this);
    if (guard)
    {
        // Nothing is padded, but the width is consumed as by every formatted inserter.
        width(0);
        bool written = false;
        try
        {
            written = insert(*rdbuf());
        }
#if defined(__GLIBCXX__)
        catch (__cxxabiv1::__forced_unwind&)
        {
            // Thread cancellation inside write(2) must keep unwinding.
            SetBadQuietly(*this);
            throw;
        }
#endif
        catch (...)
        {
            SetBadQuietly(*this);
            if ((exceptions() & badbit) != 0)
            {
                throw;
            }
            return *this;
        }
        if (!written)
        {
            setstate(badbit);
        }
    }
    return *this;
}

UTF16OutputStream& UTF16OutputStream::WriteUTF16(const char16_t* text, std::size_t count)
{
    return Guarded(
        [text, count](std::basic_streambuf<char16_t>& buffer)
        {
            return buffer.sputn(text, static_cast<std::streamsize>(count)) ==
                   static_cast<std::streamsize>(count);
        });
}

UTF16OutputStream& UTF16OutputStream::WriteNarrow(const char* text, std::size_t count)
{
    return Guarded(
        [text, count](std::basic_streambuf<char16_t>& buffer)
        {
            if (count <= kShortText)
            {
                return PutEach(buffer, text, count);
            }
            char16_t units[kNarrowChunk];
            for (std::size_t done = 0; done < count;)
            {
                const std::size_t chunk = std::min(kNarrowChunk, count - done);
                for (std::size_t index = 0; index < chunk; ++index)
                {
                    units[index] = static_cast<unsigned char>(text[done + index]);
                }
                if (buffer.sputn(units, static_cast<std::streamsize>(chunk)) !=
                    static_cast<std::streamsize>(chunk))
                {
                    return false;
                }
                done += chunk;
            }
            return true;
        });
}

UTF16OutputStream& UTF16OutputStream::WriteNumberText(const char* digits, std::size_t count)
{
    return Guarded([digits, count](std::basic_streambuf<char16_t>& buffer)
                   { return PutEach(buffer, digits, count); });
}

UTF16OutputStream& UTF16OutputStream::WriteSigned(long long value)
{
    const fmtflags format = flags();
    const fmtflags base = format & basefield;
    if (base == hex || base == oct)
    {
        // The standard inserters show a negative long long's bits in hex and octal.
        return WriteUnsigned(static_cast<unsigned long long>(value));
    }
    char text[kNumberChars];
    char* first = text + 1;
    char* last = std::to_chars(first, text + kNumberChars, value).ptr;
    if (value >= 0 && (format & showpos) != 0)
    {
        *--first = '+';
    }
    return WriteNumberText(first, static_cast<std::size_t>(last - first));
}

UTF16OutputStream& UTF16OutputStream::WriteUnsigned(unsigned long long value)
{
    const fmtflags format = flags();
    char text[kNumberChars];
    char* first = text + 2;
    char* last = FormatUnsigned(first, text + kNumberChars, value, format);
    // As with printf's '#', zero has no prefix.
    if ((format & showbase) != 0 && value != 0)
    {
        const fmtflags base = format & basefield;
        if (base == hex)
        {
            *--first = (format & uppercase) != 0 ? 'X' : 'x';
            *--first = '0';
        }
        else if (base == oct)
        {
            *--first = '0';
        }
    }
    return WriteNumberText(first, static_cast<std::size_t>(last - first));
}

UTF16OutputStream& UTF16OutputStream::WriteFloating(double value)
{
    char text[kNumberChars];
    char* first = nullptr;
    const std::size_t count = FormatFloating(text, value, flags(), first);
    return WriteNumberText(first, count);
}

UTF16OutputStream& UTF16OutputStream::WriteFloating(float value)
{
    char text[kNumberChars];
    char* first = nullptr;
    const std::size_t count = FormatFloating(text, value, flags(), first);
    return WriteNumberText(first, count);
}

UTF16OutputStream& UTF16OutputStream::WriteBool(bool value)
{
    if ((flags() & boolalpha) != 0)
    {
        return value ? WriteNumberText("true", 4) : WriteNumberText("false", 5);
    }
    return WriteNumberText(value ? "1" : "0", 1);
}

UTF16OutputStream& UTF16OutputStream::WritePointer(const void* pointer)
{
    char text[kNumberChars] = {'0', 'x'};
    char* last =
        std::to_chars(text + 2, text + kNumberChars, reinterpret_cast<std::uintptr_t>(pointer), 16)
            .ptr;
    return WriteNumberText(text, static_cast<std::size_t>(last - text));
}

} // namespace kestova
