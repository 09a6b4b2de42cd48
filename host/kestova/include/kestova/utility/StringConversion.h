#pragma once

#include <kestova/Export.h>
#include <kestova/UTF16String.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace kestova::utility
{

// One code unit per byte, the byte's value taken unsigned. The caller passes the exact
// length; zero bytes inside it are kept.
KESTOVA_API UTF16String AsciiToUTF16(const char* text, std::size_t length);

// Decodes UTF-8. Every ill-formed sequence (bad lead or continuation byte, overlong form,
// surrogate, value above U+10FFFF, truncated tail) becomes one U+FFFD per maximal
// invalid subpart, as Unicode recommends.
KESTOVA_API UTF16String UTF8ToUTF16(std::string_view text);

// Encodes UTF-8. Surrogate pairs are joined; a lone surrogate becomes U+FFFD.
KESTOVA_API std::string UTF16ToUTF8(std::u16string_view text);

// Appends the UTF-8 form of one code point; a surrogate or a value above U+10FFFF, which
// UTF-8 cannot carry, appends U+FFFD.
KESTOVA_API void AppendUTF8(std::string& out, char32_t code);

} // namespace kestova::utility
