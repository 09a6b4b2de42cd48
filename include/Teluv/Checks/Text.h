#pragma once

// The text the checks write their messages into, and the views of text they read values
// through. Their own, not the standard library's strings: a test file that includes the
// checks then parses none of <string> or <string_view>, which cost more to compile than
// all the rest of the checks. A std::string or std::string_view a test holds is read
// through the same views (see Checks/Values.h).
#include <Teluv/Export.h>

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace Teluv
{
namespace CheckSupport
{

// Code units that somebody else owns.
template <class C>
struct Units
{
    const C* data = nullptr;
    std::size_t size = 0;

    constexpr Units() noexcept = default;
    constexpr Units(const C* begin, std::size_t count) noexcept : data(begin), size(count) {}
    // Up to the first zero; a null pointer is no text at all.
    constexpr Units(const C* text) noexcept : data(text), size(LengthOf(text)) {}
    // Any string or view of the standard library's, or of the same shape.
    template <class String,
              class = std::enable_if_t<std::is_same_v<
                  std::remove_cv_t<std::remove_pointer_t<
                      decltype(static_cast<const String*>(nullptr)->data())>>,
                  C>>,
              class = decltype(static_cast<const String*>(nullptr)->size())>
    constexpr Units(const String& text) noexcept : data(text.data()), size(text.size())
    {
    }

    constexpr C operator[](std::size_t index) const noexcept { return data[index]; }
    constexpr Units Part(std::size_t begin, std::size_t count) const noexcept
    {
        return {data + begin, count};
    }
    // <0, 0 or >0 as the code units compare as unsigned numbers, then the sizes.
    constexpr int Compare(Units other) const noexcept
    {
        for (std::size_t i = 0; i < size && i < other.size; ++i)
        {
            const auto a = static_cast<std::make_unsigned_t<C>>(data[i]);
            const auto b = static_cast<std::make_unsigned_t<C>>(other.data[i]);
            if (a != b)
            {
                return a < b ? -1 : 1;
            }
        }
        return size < other.size ? -1 : (other.size < size ? 1 : 0);
    }

// g++ 12 at -O2 takes this loop for strlen and, inlined on a case's name (a constant array
// that always holds its zero), warns that the zero may be missing.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wstringop-overread"
#endif
    static constexpr std::size_t LengthOf(const C* text) noexcept
    {
        std::size_t length = 0;
        while (text != nullptr && text[length] != C())
        {
            ++length;
        }
        return length;
    }
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
};

using Chars = Units<char>;

// A growable narrow text, UTF-8. Short texts stay inside the object; a longer one moves
// to the heap through the library. It offers the few operations of std::string that the
// checks write with, under the same names, so that code writing a message takes either.
class Text
{
    // Views and strings of other types, taken as Chars.
    template <class String>
    using EnableFor = std::enable_if_t<!std::is_same_v<String, Text> &&
                                       std::is_convertible_v<const String&, Chars>>;

public:
    Text() noexcept = default;
    Text(const char* text) { append(text, Chars::LengthOf(text)); }
    // A std::string or std::string_view.
    template <class String, class = EnableFor<String>>
    Text(const String& text)
    {
        const Chars units(text);
        append(units.data, units.size);
    }
    Text(const Text& other) { append(other.mData, other.mSize); }
    Text(Text&& other) noexcept { Take(other); }
    Text& operator=(const Text& other)
    {
        if (this != &other)
        {
            mSize = 0;
            append(other.mData, other.mSize);
        }
        return *this;
    }
    Text& operator=(Text&& other) noexcept
    {
        if (this != &other)
        {
            Release();
            Take(other);
        }
        return *this;
    }
    // The text may be a part of this one.
    template <class String, class = EnableFor<String>>
    Text& operator=(const String& text)
    {
        const Chars units(text);
        mSize = 0;
        return append(units.data, units.size);
    }
    Text& operator=(const char* text) { return *this = Chars(text); }
    ~Text() { Release(); }

    Text& append(const char* text, std::size_t count)
    {
        if (count > mCapacity - mSize)
        {
            // The text may be a part of this one, which growing moves.
            const auto at = reinterpret_cast<std::uintptr_t>(text);
            const auto begin = reinterpret_cast<std::uintptr_t>(mData);
            const bool own = at >= begin && at <= begin + mSize;
            Grow(count);
            text = own ? mData + (at - begin) : text;
        }
        for (std::size_t i = 0; i < count; ++i)
        {
            mData[mSize + i] = text[i];
        }
        mSize += count;
        mData[mSize] = '\0';
        return *this;
    }
    Text& operator+=(char c)
    {
        if (mSize == mCapacity)
        {
            Grow(1);
        }
        mData[mSize++] = c;
        mData[mSize] = '\0';
        return *this;
    }
    Text& operator+=(const char* text) { return append(text, Chars::LengthOf(text)); }
    Text& operator+=(const Text& text) { return append(text.mData, text.mSize); }
    template <class String, class = EnableFor<String>>
    Text& operator+=(const String& text)
    {
        const Chars units(text);
        return append(units.data, units.size);
    }

    // Ended by a zero byte.
    const char* data() const noexcept { return mData; }
    const char* c_str() const noexcept { return mData; }
    std::size_t size() const noexcept { return mSize; }
    bool empty() const noexcept { return mSize == 0; }
    void clear() noexcept
    {
        mSize = 0;
        mData[0] = '\0';
    }
    // A std::string, or anything else made from a pointer and a size.
    template <class String,
              class = decltype(String(static_cast<const char*>(nullptr), std::size_t())),
              class = std::enable_if_t<!std::is_same_v<String, Chars>>>
    operator String() const
    {
        return String(mData, mSize);
    }

private:
    static constexpr std::size_t kInside = 47;

    // Room for `more` code units beyond the size, and the zero after them.
    TELUV_API void Grow(std::size_t more);
    TELUV_API void Free() noexcept;
    void Release() noexcept
    {
        if (mData != mInside)
        {
            Free();
        }
    }
    void Take(Text& other) noexcept
    {
        if (other.mData == other.mInside)
        {
            mData = mInside;
            mCapacity = kInside;
            mSize = 0;
            append(other.mData, other.mSize);
        }
        else
        {
            mData = other.mData;
            mCapacity = other.mCapacity;
            mSize = other.mSize;
        }
        other.mData = other.mInside;
        other.mCapacity = kInside;
        other.mSize = 0;
        other.mInside[0] = '\0';
    }

    char* mData = mInside;
    std::size_t mSize = 0;
    std::size_t mCapacity = kInside; // code units, not counting the zero after them
    char mInside[kInside + 1] = {};
};

} // namespace CheckSupport
} // namespace Teluv
