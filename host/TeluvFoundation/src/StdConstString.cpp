/*
 * Keeps a constant C string that is either a private heap copy or a borrowed literal, with mOwned
 * telling which. Adopt borrows the pointer, while construction from a plain pointer copies the
 * text. Only owned text reaches delete[], so mText and mOwned must change together.
 */
#include <TeluvFoundation/StdConstString.h>

#include <cstring>
#include <utility>

namespace Teluv
{
namespace
{

const char* Copy(const char* text, std::size_t length)
{
    char* copy = new char[length + 1];
    std::memcpy(copy, text, length);
    copy[length] = '\0';
    return copy;
}

} // namespace

StdConstString StdConstString::Adoptor::Adopt(const char* literal)
{
    // Null becomes "" because the constructor calls strlen unconditionally.
    return StdConstString(AdoptTag{}, literal != nullptr ? literal : "");
}

StdConstString::StdConstString(AdoptTag, const char* literal) noexcept
    : mText(literal), mLength(std::strlen(literal)), mOwned(false)
{
}

StdConstString::StdConstString(const char* text)
    : mLength(text != nullptr ? std::strlen(text) : 0), mOwned(true)
{
    // Assigned in the body so that mLength is already set, whatever the members' declaration
    // order.
    mText = Copy(text != nullptr ? text : "", mLength);
}

// Copies of a borrowed string share its pointer, so the literal must outlive them all.
StdConstString::StdConstString(const StdConstString& other)
    : mText(other.mOwned ? Copy(other.mText, other.mLength) : other.mText), mLength(other.mLength),
      mOwned(other.mOwned)
{
}

StdConstString::StdConstString(StdConstString&& other) noexcept
    : mText(std::exchange(other.mText, "")), mLength(std::exchange(other.mLength, 0)),
      mOwned(std::exchange(other.mOwned, false))
{
}

StdConstString& StdConstString::operator=(const StdConstString& other)
{
    if (this != &other)
    {
        // Copying first leaves *this unchanged if the allocation throws.
        StdConstString copy(other);
        *this = std::move(copy);
    }
    return *this;
}

StdConstString& StdConstString::operator=(StdConstString&& other) noexcept
{
    // Without this check, a self-move would free the text and then keep the dangling pointer.
    if (this != &other)
    {
        if (mOwned)
        {
            delete[] mText;
        }
        mText = std::exchange(other.mText, "");
        mLength = std::exchange(other.mLength, 0);
        mOwned = std::exchange(other.mOwned, false);
    }
    return *this;
}

StdConstString::~StdConstString()
{
    if (mOwned)
    {
        delete[] mText;
    }
}

} // namespace Teluv
