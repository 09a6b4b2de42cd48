/*
 * Widens bytes to UTF-16 units, going through unsigned char so that 0xE9 becomes 0x00E9, not a
 * sign-extended 0xFFE9.
 */
#include <kestova/utility/StringConversion.h>

namespace kestova::utility
{

UTF16String AsciiToUTF16(const char* text, std::size_t length)
{
    UTF16String result(length, u'\0');
    for (std::size_t index = 0; index < length; ++index)
    {
        result[index] = static_cast<unsigned char>(text[index]);
    }
    return result;
}

} // namespace kestova::utility
