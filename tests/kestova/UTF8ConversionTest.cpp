/*
 * Checks conversion between UTF-8 and UTF-16 in both directions, the appending of a single code
 * point, and the escaped text form of a code point. Two tables drive the parameterised tests: a
 * row holds a name, an input and the exact output, so a new case needs only a new row. Ill-formed
 * input must yield U+FFFD in the output, not an error. The round trip then joins both directions
 * over every scalar value.
 */
#include <kestova/utility/StringConversion.h>
#include <kestova/utility/Unicode.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestova::utility
{
namespace
{

// Names each case of a table after its own name field.
template <class Case>
std::string NameOf(const testing::TestParamInfo<Case>& info)
{
    // GoogleTest accepts only letters, digits and underscores here, and the names must be unique
    // within a table, so the rows' name fields must keep to that.
    return info.param.name;
}

struct DecodeCase
{
    const char* name;
    // Unsigned, since a braced value such as 0xC0 would be a narrowing error for plain char where
    // char is signed.
    std::vector<unsigned char> bytes;
    std::u16string expected;
};

// GoogleTest prints a parameter through this operator; without it a failing row would appear as a
// dump of the struct's bytes.
std::ostream& operator<<(std::ostream& out, const DecodeCase& decode)
{
    return out << decode.name;
}

// The count states how the decoder must divide bad bytes. E0 80 80 gives three, since 80 cannot
// follow E0, while the cut-off F0 9F 98 gives one, since its bytes are a valid beginning.
std::u16string Replacements(std::size_t count)
{
    return std::u16string(count, u'\uFFFD');
}

// The ill-formed cases begin with the Unicode Standard's own examples of maximal subparts.
const DecodeCase kDecodes[] = {
    {"NonShortestForms",
     {0xC0, 0xAF, 0xE0, 0x80, 0xBF, 0xF0, 0x81, 0x82, 0x41},
     Replacements(8) + u"A"},
    {"EncodedSurrogates",
     {0xED, 0xA0, 0x80, 0xED, 0xBF, 0xBF, 0xED, 0xAF, 0x41},
     Replacements(8) + u"A"},
    {"OtherIllFormedSequences",
     {0xF4, 0x91, 0x92, 0x93, 0xFF, 0x41, 0x80, 0xBF, 0x42},
     Replacements(5) + u"A" + Replacements(2) + u"B"},
    {"TruncatedSequences",
     {0xE1, 0x80, 0xE2, 0xF0, 0x91, 0x92, 0xF1, 0xBF, 0x41},
     Replacements(4) + u"A"},
    {"MixedSubparts",
     {0x61, 0xF1, 0x80, 0x80, 0xE1, 0x80, 0xC2, 0x62, 0x80, 0x63, 0x80, 0xBF, 0x64},
     u"a\uFFFD\uFFFD\uFFFDb\uFFFDc\uFFFD\uFFFDd"},
    {"LoneContinuationBytes", {0x80, 0xBF}, Replacements(2)},
    {"OverlongNul", {0xC0, 0x80}, Replacements(2)},
    {"OverlongTwoByteLead", {0xC1, 0xBF}, Replacements(2)},
    {"OverlongThreeByte", {0xE0, 0x80, 0x80}, Replacements(3)},
    {"OverlongFourByte", {0xF0, 0x8F, 0xBF, 0xBF}, Replacements(4)},
    {"AboveLargestScalar", {0xF4, 0x90, 0x80, 0x80}, Replacements(4)},
    {"LeadAboveF4", {0xF5, 0x80, 0x80, 0x80}, Replacements(4)},
    {"FiveByteForm", {0xF8, 0x88, 0x80, 0x80, 0x80}, Replacements(5)},
    {"FeAndFf", {0xFE, 0xFF}, Replacements(2)},
    {"LeadThenAscii", {0xC2, 0x41, 0xE2, 0x82, 0x42}, u"\uFFFDA\uFFFDB"},
    {"TruncatedTwoByteAtEnd", {0x61, 0xC2}, u"a\uFFFD"},
    {"TruncatedThreeByteAtEnd", {0xE2, 0x82}, Replacements(1)},
    {"TruncatedFourByteAtEnd", {0xF0, 0x9F, 0x98}, Replacements(1)},
    {"Empty", {}, u""},
    {"Ascii", {0x41, 0x7A, 0x7F}, u"Az\u007F"},
    {"EmbeddedNul", {0x61, 0x00, 0x62}, std::u16string(u"a\0b", 3)},
    {"TwoByte", {0xC2, 0x80, 0xDF, 0xBF}, u"\u0080\u07FF"},
    {"ThreeByte", {0xE0, 0xA0, 0x80, 0xE2, 0x82, 0xAC}, u"\u0800\u20AC"},
    {"AroundSurrogates", {0xED, 0x9F, 0xBF, 0xEE, 0x80, 0x80}, u"\uD7FF\uE000"},
    {"ByteOrderMarkIsKept", {0xEF, 0xBB, 0xBF, 0x61}, u"\uFEFFa"},
    {"FourByteBecomesSurrogatePair", {0xF0, 0x90, 0x8D, 0x88}, u"\U00010348"},
    {"LargestScalar", {0xF4, 0x8F, 0xBF, 0xBF}, u"\U0010FFFF"},
};

class UTF8Decoding : public testing::TestWithParam<DecodeCase>
{
};

TEST_P(UTF8Decoding, GivesTheseUnits)
{
    const std::vector<unsigned char>& bytes = GetParam().bytes;
    // The iterator pair sets the length, so the zero byte of EmbeddedNul stays in the text.
    const std::string text(bytes.begin(), bytes.end());
    EXPECT_EQ(std::u16string(UTF8ToUTF16(text)), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(UTF8ToUTF16, UTF8Decoding, testing::ValuesIn(kDecodes),
                         NameOf<DecodeCase>);

struct EncodeCase
{
    const char* name;
    std::u16string units;
    std::string expected;
};

std::ostream& operator<<(std::ostream& out, const EncodeCase& encode)
{
    return out << encode.name;
}

// A surrogate without its partner becomes EF BF BD, and the unit after it is still read afresh: in
// HighThenPair D800 is replaced, yet D83D DE00 joins into U+1F600. A hex escape swallows every hex
// digit that follows, so the letter after one must lie outside a to f, as z does.
const EncodeCase kEncodes[] = {
    {"Empty", u"", ""},
    {"EmbeddedNul", std::u16string(u"a\0b", 3), std::string("a\0b", 3)},
    {"Boundaries", u"\u007F\u0080\u07FF\u0800\uFFFF",
     "\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF"},
    {"SurrogatePair", u"\U0001F600", "\xF0\x9F\x98\x80"},
    {"LargestScalar", u"\U0010FFFF", "\xF4\x8F\xBF\xBF"},
    {"LoneHighAtEnd", u"a\xD800", "a\xEF\xBF\xBD"},
    {"LoneHighBeforeOtherUnit", u"\xDBFFz", "\xEF\xBF\xBDz"},
    {"LoneLow", u"\xDC00z", "\xEF\xBF\xBDz"},
    {"LowBeforeHigh", u"\xDFFF\xD800", "\xEF\xBF\xBD\xEF\xBF\xBD"},
    {"HighThenPair", u"\xD800\xD83D\xDE00", "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
};

class UTF8Encoding : public testing::TestWithParam<EncodeCase>
{
};

TEST_P(UTF8Encoding, GivesTheseBytes)
{
    EXPECT_EQ(UTF16ToUTF8(GetParam().units), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(UTF16ToUTF8, UTF8Encoding, testing::ValuesIn(kEncodes),
                         NameOf<EncodeCase>);

TEST(UTF8Conversion, EveryScalarValueSurvivesTheRoundTrip)
{
    std::u16string all;
    std::size_t utf8Bytes = 0;
    for (char32_t code = 0; code <= 0x10FFFF; ++code)
    {
        // Surrogates are not scalar values: lone ones would come back as U+FFFD, and the
        // neighbours DBFF and DC00 would join into a pair.
        if (code >= 0xD800 && code <= 0xDFFF)
        {
            continue;
        }
        if (code < 0x10000)
        {
            all.push_back(static_cast<char16_t>(code));
        }
        else
        {
            // For U+1F600 the offset is 0xF600: its upper ten bits, 0x3D, give D83D and its lower
            // ten, 0x200, give DE00.
            all.push_back(static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10)));
            all.push_back(static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF)));
        }
        // Counted without the converter, so a wrong length that both directions agree on, which
        // the round trip would hide, still shows.
        utf8Bytes += code < 0x80 ? 1 : code < 0x800 ? 2 : code < 0x10000 ? 3 : 4;
    }
    const std::string utf8 = UTF16ToUTF8(all);
    EXPECT_EQ(utf8.size(), utf8Bytes);
    // Comparing inside EXPECT_TRUE keeps a failure from printing two strings of over two million
    // units.
    EXPECT_TRUE(std::u16string_view(UTF8ToUTF16(utf8)) == all);
}

TEST(UTF8Conversion, AppendingOneCodePointWritesItsBytesOrAReplacement)
{
    struct Case
    {
        char32_t code;
        const char* bytes;
    };
    const Case cases[] = {
        {U'A', "A"},
        {0xE9, "\xC3\xA9"},
        {0x20AC, "\xE2\x82\xAC"},
        {0x1F600, "\xF0\x9F\x98\x80"},
        {0x10FFFF, "\xF4\x8F\xBF\xBF"},
        {0xD800, "\xEF\xBF\xBD"},
        {0xDFFF, "\xEF\xBF\xBD"},
        {0x110000, "\xEF\xBF\xBD"},
    };
    for (const Case& c : cases)
    {
        // The existing character proves that the bytes go after the old content and do not replace
        // it.
        std::string out = "<";
        AppendUTF8(out, c.code);
        EXPECT_EQ(out, std::string("<") + c.bytes)
            << std::hex << static_cast<unsigned long>(c.code);
    }
}

// The digits grow past four only as the value needs them, the widest value included; the
// buffer form and the string form write the same.
TEST(UTF8Conversion, ACodePointEscapeHasTwoDigitsBelow0x80AndFourOrMoreAbove)
{
    struct Case
    {
        char32_t code;
        const char* escape;
    };
    const Case cases[] = {
        {0x00, "\\x00"},
        {0x1B, "\\x1B"},
        {0x7F, "\\x7F"},
        {0x80, "\\u{0080}"},
        {0xFFFF, "\\u{FFFF}"},
        {0x10000, "\\u{10000}"},
        {0x10FFFF, "\\u{10FFFF}"},
        {0xFFFFFFFF, "\\u{FFFFFFFF}"},
    };
    for (const Case& c : cases)
    {
        char buffer[unicode::kLongestEscape];
        char* const end = unicode::WriteCodePointEscape(c.code, buffer);
        // The returned pointer must be one past the last character written; it bounds the string,
        // so no terminating zero is needed.
        EXPECT_EQ(std::string(buffer, end), c.escape)
            << std::hex << static_cast<unsigned long>(c.code);
        std::string appended = "<";
        unicode::AppendCodePointEscape(appended, c.code);
        EXPECT_EQ(appended, std::string("<") + c.escape);
    }
}

} // namespace
} // namespace kestova::utility
