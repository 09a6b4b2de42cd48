// The path tokenizer against a splitter written here from the rule: a token ends at any
// separator code unit; right after a token's separator, further units equal to it are
// passed over, but only when the separator set is exactly that one unit; once the
// position reaches the end of the text there is no position; no separators give the rest
// of the text; a start beyond the end leaves nothing.
//
// Input: four bytes (how the start is chosen, two bytes of start, the token before which
// the separators change, 255 for never), then three fields (see FuzzInput.h): the text,
// the separators and the separators set part-way, each set cut to its first three units.
#include "FuzzInput.h"

#include "Traversal/PathTokenizer.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>

namespace
{

using Teluv::PathTokenizer;
using TeluvFuzz::Fail;
using TeluvFuzz::Readable;
using TeluvFuzz::UTF16String;

constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();

class ModelSplitter
{
public:
    ModelSplitter(const UTF16String& text, const UTF16String& separators, std::size_t start)
        : mText(text), mSeparators(separators), mAt(start <= text.size() ? start : kNone)
    {
    }

    void SetSeparators(const UTF16String& separators) { mSeparators = separators; }
    std::size_t Position() const { return mAt; }

    UTF16String Next()
    {
        if (mAt == kNone)
        {
            return {};
        }
        UTF16String token;
        std::size_t at = mAt;
        for (; at < mText.size() && !IsSeparator(mText[at]); ++at)
        {
            token.push_back(mText[at]);
        }
        // `at` is on the separator that ended the token, or at the end of the text.
        const bool single = mSeparators.size() == 1;
        ++at;
        while (single && at < mText.size() && mText[at] == mSeparators[0])
        {
            ++at;
        }
        mAt = at >= mText.size() ? kNone : at;
        return token;
    }

private:
    bool IsSeparator(char16_t unit) const
    {
        for (const char16_t separator : mSeparators)
        {
            if (separator == unit)
            {
                return true;
            }
        }
        return false;
    }

    const UTF16String& mText;
    UTF16String mSeparators;
    std::size_t mAt;
};

std::size_t ChooseStart(std::uint8_t how, std::size_t raw, std::size_t size)
{
    switch (how % 4)
    {
    case 0:
        return raw % (size + 2); // inside, at the end, or one beyond
    case 1:
        return size + raw % 4; // at the end or just beyond
    case 2:
        return kNone - raw % 4; // far beyond, the "no position" value itself included
    default:
        return raw;
    }
}

std::string Position(std::size_t position)
{
    return position == kNone ? "none" : std::to_string(position);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    TeluvFuzz::FieldReader reader(data, size);
    const std::uint8_t how = reader.Byte();
    const std::size_t raw = std::size_t{reader.Byte()} << 8 | reader.Byte();
    const std::uint8_t switchBefore = reader.Byte(255);
    const UTF16String text = reader.Field();
    const UTF16String first = reader.Field().substr(0, 3);
    const UTF16String later = reader.Field().substr(0, 3);
    const std::size_t start = ChooseStart(how, raw, text.size());

    PathTokenizer tokenizer(text, first, start);
    ModelSplitter model(text, first, start);
    const std::string input = "text " + Readable(text) + ", separators " + Readable(first) +
                              ", start " + Position(start) + ", later " + Readable(later) +
                              " before token " + std::to_string(switchBefore);
    if (tokenizer.Position() != model.Position())
    {
        Fail("position " + Position(tokenizer.Position()) + " after construction, expected " +
             Position(model.Position()) + "; " + input);
    }

    // Every call must move on or end, so the text bounds the tokens; two more calls after
    // the end must still give nothing.
    const std::size_t limit = text.size() + 2;
    std::size_t extraCalls = 0;
    for (std::size_t call = 0; extraCalls < 2; ++call)
    {
        if (call > limit)
        {
            Fail("no end after " + std::to_string(call) + " tokens; " + input);
        }
        if (call == switchBefore)
        {
            tokenizer.SetSeparators(later);
            model.SetSeparators(later);
        }
        if (model.Position() == kNone)
        {
            ++extraCalls;
        }
        const UTF16String token = tokenizer.NextToken();
        const UTF16String expected = model.Next();
        if (token != expected || tokenizer.Position() != model.Position())
        {
            Fail("token " + std::to_string(call) + " was " + Readable(token) + " then position " +
                 Position(tokenizer.Position()) + ", expected " + Readable(expected) + " then " +
                 Position(model.Position()) + "; " + input);
        }
    }
    return 0;
}
