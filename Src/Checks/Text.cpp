#include <Teluv/Checks/Text.h>

#include <cstring>
#include <new>

namespace Teluv::CheckSupport
{

void Text::Grow(std::size_t more)
{
    // At least doubled, so that a text written a piece at a time grows a few times only.
    const std::size_t wanted = mSize + more;
    const std::size_t capacity = wanted > 2 * mCapacity ? wanted : 2 * mCapacity;
    char* grown = static_cast<char*>(::operator new(capacity + 1));
    std::memcpy(grown, mData, mSize + 1);
    Release();
    mData = grown;
    mCapacity = capacity;
}

void Text::Free() noexcept
{
    ::operator delete(mData);
}

} // namespace Teluv::CheckSupport
