#pragma once

#include <Teluv/UTF16.h>

#include <cstddef>
#include <limits>

namespace Teluv
{

// Splits a string into tokens at any of a set of separator code units. With skip
// repeats, separators that directly follow a token's separator are passed over, but
// only when the separator set is exactly that one code unit.
class PathTokenizer
{
public:
    // Cannot be mistaken for an index: no string is that long.
    static constexpr std::size_t kNoPosition = std::numeric_limits<std::size_t>::max();

    // `text` is not copied and must outlive the tokenizer. A start beyond the end of the
    // text leaves nothing to split.
    PathTokenizer(const UTF16String& text, const UTF16String& separators, std::size_t start);

    // The next token, or an empty string once the text is used up.
    UTF16String NextToken();
    void SetSeparators(const UTF16String& separators);

    std::size_t Position() const noexcept { return mPosition; }

private:
    const UTF16String& mText;
    UTF16String mSeparators;
    std::size_t mPosition;
    bool mSkipRepeats = true;
};

} // namespace Teluv
