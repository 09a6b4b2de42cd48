#include "report/XmlWriter.h"

#include <kestova/utility/StringConversion.h>
#include <kestova/utility/Unicode.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <unistd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace TeluvConsole
{
namespace
{

// Printable ASCII that needs no escape anywhere: the common case, copied unit by unit.
constexpr bool IsPlain(char16_t unit)
{
    return unit >= 0x20 && unit < 0x7F && unit != '&' && unit != '<' && unit != '>' &&
           unit != '"' && unit != '\'';
}

// Copies the plain units from `unit` on, up to `end` or the first that is not plain, and
// returns the end of what it wrote. Sixteen at a time where the machine allows: messages
// are mostly plain text, and a long one is copied at memory speed.
char* CopyPlain(const char16_t*& unit, const char16_t* end, char* out)
{
#if defined(__SSE2__)
    const __m128i space = _mm_set1_epi16(0x20);
    const __m128i tilde = _mm_set1_epi16(0x7E);
    const __m128i specials[] = {_mm_set1_epi16('&'), _mm_set1_epi16('<'), _mm_set1_epi16('>'),
                                _mm_set1_epi16('"'), _mm_set1_epi16('\'')};
    // Signed comparisons: a unit of 0x8000 or more is negative, so below the space too.
    const auto notPlain = [&](__m128i units)
    {
        __m128i bad = _mm_or_si128(_mm_cmplt_epi16(units, space), _mm_cmpgt_epi16(units, tilde));
        for (const __m128i& special : specials)
        {
            bad = _mm_or_si128(bad, _mm_cmpeq_epi16(units, special));
        }
        return bad;
    };
    while (end - unit >= 16)
    {
        const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(unit));
        const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(unit + 8));
        // Two mask bits per unit; the packed bytes before the first unit that is not plain
        // are kept, the rest written over later.
        const unsigned bad = static_cast<unsigned>(_mm_movemask_epi8(notPlain(first))) |
                             static_cast<unsigned>(_mm_movemask_epi8(notPlain(second))) << 16;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(first, second));
        if (bad != 0)
        {
            const int plain = __builtin_ctz(bad) / 2;
            unit += plain;
            return out + plain;
        }
        unit += 16;
        out += 16;
    }
#endif
    for (; unit != end && IsPlain(*unit); ++unit)
    {
        *out++ = static_cast<char>(*unit);
    }
    return out;
}

bool IsForbiddenInXml(char32_t c)
{
    return (c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0xFFFE || c == 0xFFFF;
}

// What each ASCII unit becomes, in text and in an attribute value.
struct AsciiEscape
{
    char text[7];
    unsigned char length;
};

std::array<AsciiEscape, 128> MakeEscapes(bool attribute)
{
    std::array<AsciiEscape, 128> escapes{};
    const auto set = [&](char16_t unit, const char* text)
    {
        AsciiEscape& escape = escapes[unit];
        escape.length = static_cast<unsigned char>(std::strlen(text));
        std::memcpy(escape.text, text, escape.length);
    };
    for (char16_t unit = 0; unit < 128; ++unit)
    {
        char text[sizeof escapes[unit].text] = {static_cast<char>(unit)};
        if (IsForbiddenInXml(unit))
        {
            *kestova::unicode::WriteCodePointEscape(unit, text) = 0;
        }
        set(unit, text);
    }
    set('&', "&amp;");
    set('<', "&lt;");
    set('>', "&gt;");
    set('\r', "&#13;");
    if (attribute)
    {
        set('"', "&quot;");
        set('\'', "&apos;");
        set('\t', "&#9;");
        set('\n', "&#10;");
    }
    return escapes;
}

const std::array<AsciiEscape, 128> kTextEscapes = MakeEscapes(false);
const std::array<AsciiEscape, 128> kAttributeEscapes = MakeEscapes(true);

} // namespace

int PositionedWriteAll(int descriptor, std::uint64_t offset, const char* bytes,
                       std::size_t count) noexcept
{
    while (count != 0)
    {
        const ssize_t written = ::pwrite(descriptor, bytes, count, static_cast<off_t>(offset));
        if (written > 0)
        {
            bytes += written;
            count -= static_cast<std::size_t>(written);
            offset += static_cast<std::uint64_t>(written);
        }
        else if (written == 0)
        {
            return EIO;
        }
        else if (errno != EINTR)
        {
            return errno;
        }
    }
    return 0;
}

void PositionedSink::Put(const char* bytes, std::size_t count)
{
    if (mError == 0)
    {
        mError = PositionedWriteAll(mDescriptor, mOffset, bytes, count);
    }
    mOffset += count;
}

void PositionedSink::Write(const char* bytes, std::size_t count)
{
    if (mBuffer.size() + count < kChunk)
    {
        mBuffer.append(bytes, count);
        return;
    }
    Drain();
    Put(bytes, count);
}

void PositionedSink::Drain()
{
    if (!mBuffer.empty())
    {
        Put(mBuffer.data(), mBuffer.size());
        mBuffer.clear();
    }
}

void XmlWriter::Flush()
{
    if (mUsed > 0)
    {
        mSink.Write(mBuffer, mUsed);
        mUsed = 0;
    }
}

XmlWriter& XmlWriter::Raw(std::string_view markup)
{
    if (markup.size() > kBufferSize - mUsed)
    {
        Flush();
        mSink.Write(markup.data(), markup.size());
        return *this;
    }
    std::memcpy(mBuffer + mUsed, markup.data(), markup.size());
    mUsed += markup.size();
    return *this;
}

XmlWriter& XmlWriter::Text(std::u16string_view text)
{
    Escaped(text, false);
    return *this;
}

XmlWriter& XmlWriter::TextUTF8(std::string_view bytes)
{
    // Decoded a slice at a time, each cut before a lead byte, so that no sequence is split.
    constexpr std::size_t kSlice = 16 * 1024;
    while (!bytes.empty())
    {
        std::size_t cut = bytes.size() <= kSlice ? bytes.size() : kSlice;
        while (cut < bytes.size() && cut > kSlice - 4 &&
               kestova::unicode::IsContinuationByte(static_cast<unsigned char>(bytes[cut])))
        {
            --cut;
        }
        Escaped(kestova::utility::UTF8ToUTF16(bytes.substr(0, cut)), false);
        bytes.remove_prefix(cut);
    }
    return *this;
}

XmlWriter& XmlWriter::Attribute(std::string_view name, std::u16string_view value)
{
    Raw(" ").Raw(name).Raw("=\"");
    Escaped(value, true);
    return Raw("\"");
}

XmlWriter& XmlWriter::AsciiAttribute(std::string_view name, std::string_view value)
{
    return Raw(" ").Raw(name).Raw("=\"").Raw(value).Raw("\"");
}

void XmlWriter::Escaped(std::u16string_view text, bool attribute)
{
    const std::array<AsciiEscape, 128>& escapes = attribute ? kAttributeEscapes : kTextEscapes;
    const char16_t* unit = text.data();
    const char16_t* const end = unit + text.size();
    while (unit != end)
    {
        Reserve(kLongest + 16);
        char* out = mBuffer + mUsed;
        // Whatever a run ends with, one escape still fits after it.
        char* const limit = mBuffer + kBufferSize - kLongest;
        while (unit != end && out < limit)
        {
            const std::size_t room = static_cast<std::size_t>(limit - out);
            const char16_t* const stop =
                static_cast<std::size_t>(end - unit) <= room ? end : unit + room;
            out = CopyPlain(unit, stop, out);
            if (unit == stop || *unit >= 0x80)
            {
                break;
            }
            const AsciiEscape& escape = escapes[*unit++];
            std::memcpy(out, escape.text, escape.length);
            out += escape.length;
        }
        mUsed = static_cast<std::size_t>(out - mBuffer);
        if (unit == end || *unit < 0x80)
        {
            continue; // the end, or a full buffer
        }
        const kestova::unicode::Decoded decoded = kestova::unicode::DecodeUTF16(
            std::u16string_view(unit, static_cast<std::size_t>(end - unit)));
        unit += decoded.length;
        // A lone surrogate has no UTF-8 form.
        Character(decoded.valid ? decoded.code : kestova::unicode::kReplacement);
    }
}

// A character beyond ASCII: nothing to escape, but two that XML cannot carry, written as
// the escapes the check messages use.
void XmlWriter::Character(char32_t c)
{
    Reserve(kLongest);
    char* const out = mBuffer + mUsed;
    char* const written = IsForbiddenInXml(c) ? kestova::unicode::WriteCodePointEscape(c, out)
                                              : kestova::unicode::EncodeUTF8(c, out);
    mUsed = static_cast<std::size_t>(written - mBuffer);
}

} // namespace TeluvConsole
