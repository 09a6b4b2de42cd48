#include "report/XmlWriter.h"

#include <kestova/DescriptorOutputStream.h>
#include <kestova/utility/StringConversion.h>

#include <cstring>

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

bool IsForbiddenInXml(char32_t c)
{
    return (c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0xFFFE || c == 0xFFFF;
}

} // namespace

void DescriptorSink::Write(const char* bytes, std::size_t count)
{
    if (mError == 0)
    {
        mError = kestova::WriteAll(mDescriptor, bytes, count);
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
               (static_cast<unsigned char>(bytes[cut]) & 0xC0) == 0x80)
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
    const char16_t* unit = text.data();
    const char16_t* const end = unit + text.size();
    while (unit != end)
    {
        // A run of plain units, as far as the buffer takes it.
        Reserve(kLongest);
        char* out = mBuffer + mUsed;
        const std::size_t room = kBufferSize - mUsed;
        const char16_t* const runEnd =
            static_cast<std::size_t>(end - unit) < room ? end : unit + room;
        while (unit != runEnd && IsPlain(*unit))
        {
            *out++ = static_cast<char>(*unit++);
        }
        mUsed = static_cast<std::size_t>(out - mBuffer);
        if (unit == end || unit == runEnd)
        {
            continue;
        }
        char32_t c = *unit++;
        if (c >= 0xD800 && c <= 0xDBFF && unit != end && *unit >= 0xDC00 && *unit <= 0xDFFF)
        {
            c = 0x10000 + ((c - 0xD800) << 10) + (*unit++ - 0xDC00);
        }
        else if (c >= 0xD800 && c <= 0xDFFF)
        {
            c = 0xFFFD;
        }
        Character(c, attribute);
    }
}

void XmlWriter::Character(char32_t c, bool attribute)
{
    Reserve(kLongest);
    const char* escape = nullptr;
    switch (c)
    {
    case '&':
        escape = "&amp;";
        break;
    case '<':
        escape = "&lt;";
        break;
    case '>':
        escape = "&gt;";
        break;
    case '"':
        escape = attribute ? "&quot;" : "\"";
        break;
    case '\'':
        escape = attribute ? "&apos;" : "'";
        break;
    case '\t':
        escape = attribute ? "&#9;" : "\t";
        break;
    case '\n':
        escape = attribute ? "&#10;" : "\n";
        break;
    case '\r':
        escape = "&#13;";
        break;
    default:
        break;
    }
    if (escape != nullptr)
    {
        Raw(escape);
        return;
    }
    if (IsForbiddenInXml(c))
    {
        static const char kDigits[] = "0123456789ABCDEF";
        char text[6] = {'\\', 'u'};
        for (int digit = 0; digit < 4; ++digit)
        {
            text[2 + digit] = kDigits[(c >> (12 - 4 * digit)) & 0xF];
        }
        Raw(std::string_view(text, sizeof text));
        return;
    }
    std::string encoded;
    kestova::utility::AppendUTF8(encoded, c);
    Raw(encoded);
}

} // namespace TeluvConsole
