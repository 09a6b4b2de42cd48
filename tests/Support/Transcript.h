#pragma once

// Helpers for comparing the library's trace output, as a user sees it, with expected text.
#include <kestova/UTF16String.h>

#include <cctype>
#include <string>
#include <string_view>

namespace TeluvTesting
{

// The text as UTF-8, for readable comparisons and messages. Code units above U+007F are
// written as \u{XXXX} so that nothing is lost.
inline std::string Readable(std::u16string_view text)
{
    std::string result;
    for (char16_t unit : text)
    {
        if (unit < 0x80)
        {
            result += static_cast<char>(unit);
        }
        else
        {
            static const char kDigits[] = "0123456789ABCDEF";
            result += "\\u{";
            for (int shift = 12; shift >= 0; shift -= 4)
            {
                result += kDigits[(unit >> shift) & 0xF];
            }
            result += '}';
        }
    }
    return result;
}

// Tick counts change from run to run: every "Elapsed Time: <digits> clock ticks." becomes
// "Elapsed Time: <ticks> clock ticks.". A count that is missing or not a plain decimal
// number is left as it is, so the comparison shows it.
inline std::string WithTicksMasked(const std::string& readable)
{
    static const std::string kPrefix = "Elapsed Time: ";
    static const std::string kSuffix = " clock ticks.";
    std::string result;
    std::size_t position = 0;
    for (;;)
    {
        const std::size_t found = readable.find(kPrefix, position);
        if (found == std::string::npos)
        {
            result.append(readable, position, std::string::npos);
            return result;
        }
        std::size_t digitsEnd = found + kPrefix.size();
        while (digitsEnd < readable.size() &&
               std::isdigit(static_cast<unsigned char>(readable[digitsEnd])))
        {
            ++digitsEnd;
        }
        const bool plainCount = digitsEnd > found + kPrefix.size() &&
                                readable.compare(digitsEnd, kSuffix.size(), kSuffix) == 0;
        result.append(readable, position, found - position);
        if (plainCount)
        {
            result += kPrefix + "<ticks>" + kSuffix;
            position = digitsEnd + kSuffix.size();
        }
        else
        {
            result += kPrefix;
            position = found + kPrefix.size();
        }
    }
}

inline std::string WithTicksMasked(std::u16string_view text)
{
    return WithTicksMasked(Readable(text));
}

} // namespace TeluvTesting
