#include <kestova/utility/StringConversion.h>

#include "UTF8Encoding.h"

namespace kestova::utility
{
namespace
{

constexpr char16_t kReplacement = static_cast<char16_t>(utf8::kReplacement);

} // namespace

UTF16String UTF8ToUTF16(std::string_view text)
{
    // Every byte yields at most one unit (four bytes make the two of a surrogate pair).
    UTF16String result(text.size(), u'\0');
    char16_t* out = result.data();
    const auto* byte = reinterpret_cast<const unsigned char*>(text.data());
    const unsigned char* const end = byte + text.size();
    while (byte != end)
    {
        const unsigned char lead = *byte++;
        if (lead < 0x80)
        {
            *out++ = lead;
            continue;
        }
        // The lead byte fixes how many continuation bytes follow and the range the first
        // of them must lie in; that range excludes overlong forms, surrogates and values
        // above U+10FFFF.
        int following = 0;
        char32_t code = 0;
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF)
        {
            following = 1;
            code = lead & 0x1F;
        }
        else if (lead >= 0xE0 && lead <= 0xEF)
        {
            following = 2;
            code = lead & 0x0F;
            low = lead == 0xE0 ? 0xA0 : 0x80;
            high = lead == 0xED ? 0x9F : 0xBF;
        }
        else if (lead >= 0xF0 && lead <= 0xF4)
        {
            following = 3;
            code = lead & 0x07;
            low = lead == 0xF0 ? 0x90 : 0x80;
            high = lead == 0xF4 ? 0x8F : 0xBF;
        }
        else
        {
            *out++ = kReplacement;
            continue;
        }
        // A byte that does not fit ends the maximal subpart and is read again as a lead.
        for (; following != 0; --following)
        {
            if (byte == end || *byte < low || *byte > high)
            {
                break;
            }
            code = (code << 6) | (*byte++ & 0x3F);
            low = 0x80;
            high = 0xBF;
        }
        if (following != 0)
        {
            *out++ = kReplacement;
        }
        else if (code < 0x10000)
        {
            *out++ = static_cast<char16_t>(code);
        }
        else
        {
            *out++ = static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10));
            *out++ = static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF));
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
    for (std::size_t index = 0; index < text.size(); ++index)
    {
        char32_t code = text[index];
        if (utf8::IsHighSurrogate(code) && index + 1 < text.size() &&
            utf8::IsLowSurrogate(text[index + 1]))
        {
            code = utf8::JoinSurrogates(code, text[++index]);
        }
        else if (utf8::IsHighSurrogate(code) || utf8::IsLowSurrogate(code))
        {
            code = utf8::kReplacement;
        }
        out = utf8::Encode(code, out);
    }
    result.resize(static_cast<std::size_t>(out - result.data()));
    return result;
}

void AppendUTF8(std::string& out, char32_t code)
{
    if (code > 0x10FFFF || utf8::IsHighSurrogate(code) || utf8::IsLowSurrogate(code))
    {
        code = utf8::kReplacement;
    }
    char bytes[4];
    out.append(bytes, static_cast<std::size_t>(utf8::Encode(code, bytes) - bytes));
}

} // namespace kestova::utility
