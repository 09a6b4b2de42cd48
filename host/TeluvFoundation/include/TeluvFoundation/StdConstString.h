#pragma once

#include <TeluvFoundation/Export.h>

#include <cstddef>

namespace Teluv
{

// An immutable narrow string. Made from a const char*, it keeps a copy of the text up to
// the first zero byte; made through Adoptor::Adopt, it refers to a literal of static
// lifetime without copying it; a copy does the same as its original.
class TELUV_FOUNDATION_API StdConstString
{
public:
    class TELUV_FOUNDATION_API Adoptor
    {
    public:
        // `literal` must live as long as every string made from it. Null counts as "".
        static StdConstString Adopt(const char* literal);
    };

    // Copies `text` up to its first zero byte; null counts as "".
    StdConstString(const char* text);
    StdConstString(const StdConstString& other);
    StdConstString(StdConstString&& other) noexcept;
    StdConstString& operator=(const StdConstString& other);
    StdConstString& operator=(StdConstString&& other) noexcept;
    ~StdConstString();

    // The text, ended by a zero byte; valid while this string lives.
    const char* c_str() const noexcept { return mText; }
    std::size_t size() const noexcept { return mLength; }

private:
    struct AdoptTag
    {
    };
    StdConstString(AdoptTag, const char* literal) noexcept;

    const char* mText;
    std::size_t mLength;
    bool mOwned;
};

} // namespace Teluv
