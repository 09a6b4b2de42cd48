/*
 * Converts between UTF-8 and UTF-16 one code point at a time. Malformed input becomes a
 * replacement character instead of an error. Both string conversions allocate for the worst case,
 * write through a raw pointer and then cut the result to what was written.
 */
#include <kestova/utility/StringConversion.h>

#include <kestova/utility/Unicode.h>

namespace kestova::utility
{
namespace
{

constexpr char16_t kReplacement = static_cast<char16_t>(unicode::kReplacement);

} // namespace

UTF16String UTF8ToUTF16(std::string_view text)
{
    // Every byte yields at most one unit (four bytes make the two of a surrogate pair).
    UTF16String result(text.size(), u'\0');
    char16_t* out = result.data();
    while (!text.empty())
    {
        // A code past 16 bits needs two units: 0x1F600 less 0x10000 is 0xF600, whose upper bits
        // give 0xD83D and whose low ten bits give 0xDE00.
        const unicode::Decoded decoded = unicode::DecodeUTF8(text);
        text.remove_prefix(decoded.length);
        if (!decoded.valid)
        {
            *out++ = kReplacement;
        }
        else if (decoded.code < 0x10000)
        {
            *out++ = static_cast<char16_t>(decoded.code);
        }
        else
        {
            *out++ = static_cast<char16_t>(0xD800 + ((decoded.code - 0x10000) >> 10));
            *out++ = static_cast<char16_t>(0xDC00 + ((decoded.code - 0x10000) & 0x3FF));
        }
    }
    result.resize(static_cast<std::size_t>(out - result.data()));
    return result;
}

std::string UTF16ToUTF8(std::u16string_view text)
{
    // Every unit yields at most three bytes (a pair makes four from two units).
    std::string result(text.size() * 3, '\0');
    char* out = result.data();
    while (!text.empty())
    {
        const unicode::Decoded decoded = unicode::DecodeUTF16(text);
        text.remove_prefix(decoded.length);
        out = unicode::EncodeUTF8(decoded.valid ? decoded.code : unicode::kReplacement, out);
    }
    result.resize(static_cast<std::size_t>(out - result.data()));
    return result;
}

void AppendUTF8(std::string& out, char32_t code)
{
    // Surrogates and values above 0x10FFFF have no valid UTF-8 form, so they are replaced before
    // encoding.
    if (!unicode::IsScalarValue(code))
    {
        code = unicode::kReplacement;
    }
    char bytes[4];
    out.append(bytes, static_cast<std::size_t>(unicode::EncodeUTF8(code, bytes) - bytes));
}

} // namespace kestova::utility
