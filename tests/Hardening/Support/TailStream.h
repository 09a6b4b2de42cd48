#pragma once

// A trace stream of the test's own, for runs whose text is large: it counts the code units
// and lines it is given and keeps the last `kept` of them, or all of them.
#include "Support/Transcript.h"

#include <kestova/UTF16OutputStream.h>

#include <cstddef>
#include <streambuf>
#include <string>

namespace TeluvHardening
{

class TailBuffer : public std::basic_streambuf<char16_t>
{
public:
    static constexpr std::size_t kEverything = static_cast<std::size_t>(-1);

    explicit TailBuffer(std::size_t kept) : mKept(kept) {}

    std::size_t Units() const noexcept { return mUnits; }
    std::size_t Lines() const noexcept { return mLines; }
    // The last code units written, at most as many as are kept.
    std::u16string Tail() const
    {
        return mTail.size() <= mKept ? mTail : mTail.substr(mTail.size() - mKept);
    }

protected:
    int_type overflow(int_type c) override
    {
        if (!traits_type::eq_int_type(c, traits_type::eof()))
        {
            const char16_t unit = traits_type::to_char_type(c);
            xsputn(&unit, 1);
        }
        return traits_type::not_eof(c);
    }

    std::streamsize xsputn(const char16_t* text, std::streamsize count) override
    {
        const std::size_t units = static_cast<std::size_t>(count);
        mUnits += units;
        for (std::size_t index = 0; index < units; ++index)
        {
            mLines += text[index] == u'\n' ? 1 : 0;
        }
        mTail.append(text, units);
        // Trimmed now and then, so that keeping the end costs little per write.
        if (mKept != kEverything && mTail.size() > 4 * mKept + 4096)
        {
            mTail.erase(0, mTail.size() - mKept);
        }
        return count;
    }

private:
    std::size_t mKept;
    std::size_t mUnits = 0;
    std::size_t mLines = 0;
    std::u16string mTail;
};

class TailStream : public kestova::UTF16OutputStream
{
public:
    explicit TailStream(std::size_t kept = TailBuffer::kEverything) : mBuffer(kept)
    {
        rdbuf(&mBuffer);
    }

    const TailBuffer& Buffer() const noexcept { return mBuffer; }
    // What is kept, readable and with the tick counts masked.
    std::string Text() const { return TeluvTesting::WithTicksMasked(mBuffer.Tail()); }

private:
    TailBuffer mBuffer;
};

} // namespace TeluvHardening
