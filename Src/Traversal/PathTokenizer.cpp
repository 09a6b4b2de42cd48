#include "Traversal/PathTokenizer.h"

namespace Teluv
{

PathTokenizer::PathTokenizer(const UTF16String& text, const UTF16String& separators,
                             std::size_t start)
    : mText(text), mSeparators(separators), mPosition(start > text.size() ? kNoPosition : start)
{
}

void PathTokenizer::SetSeparators(const UTF16String& separators)
{
    mSeparators = separators;
}

UTF16String PathTokenizer::NextToken()
{
    UTF16String token;
    if (mPosition == kNoPosition)
    {
        return token;
    }

    std::size_t end =
        mSeparators.empty() ? UTF16String::npos : mText.find_first_of(mSeparators, mPosition);
    if (end == UTF16String::npos)
    {
        end = mText.size();
    }
    token.assign(mText, mPosition, end - mPosition);
    mPosition = end + 1;

    // A repeat is a code unit equal to the whole separator set, so a set of several
    // separators never skips anything.
    if (mSkipRepeats)
    {
        while (mPosition < mText.size() && mSeparators.size() == 1 &&
               mText[mPosition] == mSeparators[0])
        {
            ++mPosition;
        }
    }
    if (mPosition >= mText.size())
    {
        mPosition = kNoPosition;
    }
    return token;
}

} // namespace Teluv
