#pragma once

// How the fuzz targets turn libFuzzer's bytes into UTF-16 text and report a wrong answer.
//
// A field is a run of bytes up to the next field end (a line feed) or the end of the
// input. Each byte is one code unit of that value, so mutations of plain text stay plain
// text, with two escapes that reach the rest:
//   0xFE hi lo   the code unit hi * 256 + lo: any unit, line feed, 0xFE, 0xFF and
//                surrogates included;
//   0xFF n       the field's last code unit n * 16 more times, so a very long string
//                costs a few bytes of input.
// An escape cut short by the end of its field is dropped.

#include <kestova/UTF16String.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace TeluvFuzz
{

using kestova::UTF16String;

// Above this many code units a field stops growing: the targets are about the rules, and
// a cap keeps each input fast enough for the run to go deep.
constexpr std::size_t kMaxFieldUnits = 1 << 12;

class FieldReader
{
public:
    FieldReader(const std::uint8_t* data, std::size_t size) : mData(data), mSize(size) {}

    bool AtEnd() const noexcept { return mPosition >= mSize; }

    // Takes one raw byte, or `fallback` at the end of the input.
    std::uint8_t Byte(std::uint8_t fallback = 0) noexcept
    {
        return mPosition < mSize ? mData[mPosition++] : fallback;
    }

    // The next field, decoded; empty at the end of the input.
    UTF16String Field()
    {
        UTF16String field;
        std::size_t end = mPosition;
        while (end < mSize && mData[end] != '\n')
        {
            ++end;
        }
        std::size_t at = mPosition;
        while (at < end && field.size() < kMaxFieldUnits)
        {
            const std::uint8_t byte = mData[at++];
            if (byte == 0xFE)
            {
                if (end - at < 2)
                {
                    break;
                }
                field.push_back(static_cast<char16_t>(mData[at] << 8 | mData[at + 1]));
                at += 2;
            }
            else if (byte == 0xFF)
            {
                if (at == end)
                {
                    break;
                }
                const std::size_t count = std::size_t{mData[at++]} * 16;
                if (!field.empty())
                {
                    const std::size_t room = kMaxFieldUnits - field.size();
                    field.append(count < room ? count : room, field.back());
                }
            }
            else
            {
                field.push_back(static_cast<char16_t>(byte));
            }
        }
        mPosition = end < mSize ? end + 1 : end;
        return field;
    }

private:
    const std::uint8_t* mData;
    std::size_t mSize;
    std::size_t mPosition = 0;
};

// Text for a report: printable ASCII as it is, everything else as \uXXXX; long texts are
// cut, since a report of a 60,000-unit path helps nobody.
inline std::string Readable(std::u16string_view text)
{
    static const char kDigits[] = "0123456789abcdef";
    std::string result = "\"";
    const std::size_t shown = text.size() < 200 ? text.size() : 200;
    for (std::size_t index = 0; index < shown; ++index)
    {
        const char16_t unit = text[index];
        if (unit >= 0x20 && unit < 0x7F && unit != u'\\' && unit != u'"')
        {
            result += static_cast<char>(unit);
        }
        else
        {
            result += "\\u";
            for (int shift = 12; shift >= 0; shift -= 4)
            {
                result += kDigits[(unit >> shift) & 0xF];
            }
        }
    }
    result += '"';
    if (shown < text.size())
    {
        result += "... (" + std::to_string(text.size()) + " units)";
    }
    return result;
}

// A wrong answer is a finding like a crash: libFuzzer saves the input that led to it.
[[noreturn]] inline void Fail(const std::string& what)
{
    std::fprintf(stderr, "\n*** fuzz check failed: %s\n", what.c_str());
    std::fflush(stderr);
    std::abort();
}

} // namespace TeluvFuzz
