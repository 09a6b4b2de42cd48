#pragma once

// Code points in and out of UTF-8 and UTF-16, and the one notation for escapes, shared by
// the string conversions, the descriptor stream, the check messages of client modules and
// the console's writers. Header-only and free of statics, so that a client module that
// includes it can still be unloaded; it compiles as C++17 as well.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kestova::unicode
{

constexpr char32_t kReplacement = 0xFFFD;
constexpr char32_t kLastCodePoint = 0x10FFFF;

constexpr bool IsHighSurrogate(char32_t unit) noexcept
{
    return unit >= 0xD800 && unit <= 0xDBFF;
}

constexpr bool IsLowSurrogate(char32_t unit) noexcept
{
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

constexpr bool IsSurrogate(char32_t unit) noexcept
{
    return unit >= 0xD800 && unit <= 0xDFFF;
}

constexpr bool IsScalarValue(char32_t code) noexcept
{
    return code <= kLastCodePoint && !IsSurrogate(code);
}

// True when every byte is below 0x80: UTF-8 that is ASCII, one code unit per character.
constexpr bool IsAscii(std::string_view text) noexcept
{
    for (const char byte : text)
    {
        if (static_cast<unsigned char>(byte) >= 0x80)
        {
            return false;
        }
    }
    return true;
}

constexpr char32_t JoinSurrogates(char32_t high, char32_t low) noexcept
{
    return 0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00);
}

// A UTF-8 byte that continues a sequence: text can be cut before any other byte without
// splitting a well-formed sequence.
constexpr bool IsContinuationByte(unsigned char byte) noexcept
{
    return (byte & 0xC0) == 0x80;
}

// What one step of decoding found at the start of a text: a code point and the units it
// took, or an ill-formed part (valid false) to be skipped as a whole.
struct Decoded
{
    char32_t code;
    std::size_t length;
    bool valid;
};

// The code point UTF-8 `text` (not empty) starts with. An ill-formed sequence (bad lead or
// continuation byte, overlong form, surrogate, value above U+10FFFF, truncated tail) is
// invalid for its maximal subpart, as Unicode recommends; its code is its first byte.
inline Decoded DecodeUTF8(std::string_view text) noexcept
{
    const auto byte = [&text](std::size_t index)
    { return static_cast<unsigned char>(text[index]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80)
    {
        return {lead, 1, true};
    }
    // The lead byte fixes how many continuation bytes follow and the range the first of
    // them must lie in; that range excludes overlong forms, surrogates and values above
    // U+10FFFF.
    std::size_t following = 0;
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
        return {lead, 1, false};
    }
    std::size_t length = 1;
    for (; following != 0; --following, ++length)
    {
        // A byte that does not fit ends the maximal subpart and is read again as a lead.
        if (length == text.size() || byte(length) < low || byte(length) > high)
        {
            return {lead, length, false};
        }
        code = (code << 6) | (byte(length) & 0x3F);
        low = 0x80;
        high = 0xBF;
    }
    return {code, length, true};
}

// The code point UTF-16 `text` (not empty) starts with: a surrogate pair is joined; a
// surrogate without its partner is invalid, one unit long, its code the surrogate.
inline Decoded DecodeUTF16(std::u16string_view text) noexcept
{
    const char32_t unit = text[0];
    if (IsHighSurrogate(unit) && text.size() > 1 && IsLowSurrogate(text[1]))
    {
        return {JoinSurrogates(unit, text[1]), 2, true};
    }
    return {unit, 1, !IsSurrogate(unit)};
}

// Writes the one to four bytes of `code`, a scalar value, and returns the end of what it
// wrote.
inline char* EncodeUTF8(char32_t code, char* out) noexcept
{
    const auto put = [&out](char32_t byte) { *out++ = static_cast<char>(byte); };
    if (code < 0x80)
    {
        put(code);
    }
    else if (code < 0x800)
    {
        put(0xC0 | (code >> 6));
        put(0x80 | (code & 0x3F));
    }
    else if (code < 0x10000)
    {
        put(0xE0 | (code >> 12));
        put(0x80 | ((code >> 6) & 0x3F));
        put(0x80 | (code & 0x3F));
    }
    else
    {
        put(0xF0 | (code >> 18));
        put(0x80 | ((code >> 12) & 0x3F));
        put(0x80 | ((code >> 6) & 0x3F));
        put(0x80 | (code & 0x3F));
    }
    return out;
}

// Code points a reader should see as an escape rather than as themselves: the C0 and C1
// controls, DEL, surrogates and values beyond U+10FFFF.
constexpr bool NeedsEscape(char32_t code) noexcept
{
    return code < 0x20 || (code >= 0x7F && code < 0xA0) || !IsScalarValue(code);
}

// The escapes, in one notation everywhere: a byte that is not part of well-formed UTF-8 is
// \xNN; a code point is \xNN below U+0080 and \u{NNNN} (four digits or more) above.
// The Write forms put an escape into a caller's buffer and return the end of what they
// wrote, for writers that fill a fixed buffer; the Append forms build on them.

// Room for any escape: \u{ and }, around the eight digits of the widest value.
constexpr std::size_t kLongestEscape = 3 + 2 * sizeof(char32_t) + 1;

// Upper-case digits, at least `minimumDigits` of them (eight at most).
inline char* WriteHex(std::uint32_t value, int minimumDigits, char* out) noexcept
{
    int count = 1;
    while (count < 2 * static_cast<int>(sizeof value) && (value >> (4 * count)) != 0)
    {
        ++count;
    }
    if (count < minimumDigits)
    {
        count = minimumDigits;
    }
    for (int digit = count - 1; digit >= 0; --digit)
    {
        *out++ = "0123456789ABCDEF"[(value >> (4 * digit)) & 0xF];
    }
    return out;
}

inline char* WriteByteEscape(unsigned char byte, char* out) noexcept
{
    *out++ = '\\';
    *out++ = 'x';
    return WriteHex(byte, 2, out);
}

inline char* WriteCodePointEscape(char32_t code, char* out) noexcept
{
    if (code < 0x80)
    {
        return WriteByteEscape(static_cast<unsigned char>(code), out);
    }
    *out++ = '\\';
    *out++ = 'u';
    *out++ = '{';
    out = WriteHex(static_cast<std::uint32_t>(code), 4, out);
    *out++ = '}';
    return out;
}

inline void AppendHex(std::string& out, std::uint32_t value, int minimumDigits)
{
    char digits[2 * sizeof value];
    out.append(digits, static_cast<std::size_t>(WriteHex(value, minimumDigits, digits) - digits));
}

inline void AppendByteEscape(std::string& out, unsigned char byte)
{
    char escape[kLongestEscape];
    out.append(escape, static_cast<std::size_t>(WriteByteEscape(byte, escape) - escape));
}

inline void AppendCodePointEscape(std::string& out, char32_t code)
{
    char escape[kLongestEscape];
    out.append(escape, static_cast<std::size_t>(WriteCodePointEscape(code, escape) - escape));
}

} // namespace kestova::unicode
