/*
 * Drives a char16_t output stream through inserters, manipulators and direct writes, and compares
 * the units that arrive. Two tables of named lambdas feed the parameterised tests: one writes into
 * a string stream and expects exact text, the other into a buffer that refuses everything and
 * expects badbit. Small stream buffers defined here run full, throw, or count syncs, so that each
 * kind of device trouble can be seen in the stream state. The last tests turn to the string
 * stream's own storage: copies, reuse after Clear, and growth under large and tiny writes.
 */
#include <kestova/UTF16OutputStream.h>
#include <kestova/oUTF16StringStream.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <string_view>

namespace kestova
{
namespace
{

// Names each case of a table after its own name field.
template <class Case>
std::string NameOf(const testing::TestParamInfo<Case>& info)
{
    return info.param.name;
}

struct InsertionCase
{
    // Becomes the last part of the test name, so it must be unique within its table and made of
    // letters and digits.
    const char* name;
    // A plain function pointer: the lambdas capture nothing, and the stream they are given is all
    // they work on.
    void (*insert)(UTF16OutputStream&);
    // A string with its own length, so a row can expect a NUL unit. Such rows pass the length
    // explicitly, because a bare literal would end at the first NUL.
    std::u16string expected;
};

// GoogleTest prints a parameter with this operator; otherwise it would fall back to dumping the
// bytes of the struct.
std::ostream& operator<<(std::ostream& out, const InsertionCase& insertion)
{
    return out << insertion.name;
}

// Narrow text is widened byte by byte, not decoded: \xC3\xA9 gives the two units 00C3 and 00A9.
// Hex shows a negative number's bits in its own width, so a short of -2 gives fffe and an int of
// -1 gives ffffffff. Floating-point values take the shortest digits that read back to the same
// value of their type: 0.1f gives 0.1, while 0.1 + 0.2 needs 0.30000000000000004.
const InsertionCase kInsertions[] = {
    {"Int", [](UTF16OutputStream& out) { out << 42; }, u"42"},
    {"NegativeInt", [](UTF16OutputStream& out) { out << -7; }, u"-7"},
    {"SmallestInt", [](UTF16OutputStream& out) { out << std::numeric_limits<int>::min(); },
     u"-2147483648"},
    {"NegativeInt64",
     [](UTF16OutputStream& out) { out << std::numeric_limits<std::int64_t>::min(); },
     u"-9223372036854775808"},
    {"UnsignedInt64Maximum",
     [](UTF16OutputStream& out) { out << std::numeric_limits<std::uint64_t>::max(); },
     u"18446744073709551615"},
    {"Short", [](UTF16OutputStream& out) { out << static_cast<short>(-12); }, u"-12"},
    {"UnsignedShort", [](UTF16OutputStream& out) { out << static_cast<unsigned short>(65535); },
     u"65535"},
    {"Zero", [](UTF16OutputStream& out) { out << 0u; }, u"0"},
    {"StdEndl", [](UTF16OutputStream& out) { out << std::endl; }, u"\n"},
    {"StdEnds", [](UTF16OutputStream& out) { out << std::ends; }, std::u16string(1, u'\0')},
    {"WidenedLineFeed", [](UTF16OutputStream& out) { out.put(out.widen('\n')); }, u"\n"},
    {"WidenKeepsHighBytes", [](UTF16OutputStream& out) { out.put(out.widen('\xE9')); }, u"\u00E9"},
    {"EndLine", [](UTF16OutputStream& out) { out << "x" << EndLine << "y"; }, u"x\ny"},
    {"NarrowTextWithHighBytes", [](UTF16OutputStream& out) { out << "caf\xC3\xA9 \xFF"; },
     u"caf\u00C3\u00A9 \u00FF"},
    {"NarrowStdStringKeepsNul", [](UTF16OutputStream& out) { out << std::string("a\0b", 3); },
     std::u16string(u"a\0b", 3)},
    {"NarrowStringView", [](UTF16OutputStream& out) { out << std::string_view("view"); }, u"view"},
    {"LongNarrowText", [](UTF16OutputStream& out) { out << std::string(1000, 'q'); },
     std::u16string(1000, u'q')},
    {"Char", [](UTF16OutputStream& out) { out << 'x'; }, u"x"},
    {"HighChar", [](UTF16OutputStream& out) { out << '\xE9'; }, u"\u00E9"},
    {"UnsignedChar", [](UTF16OutputStream& out) { out << static_cast<unsigned char>(0xFF); },
     u"\u00FF"},
    {"SignedChar", [](UTF16OutputStream& out) { out << static_cast<signed char>('A'); }, u"A"},
    {"Char16", [](UTF16OutputStream& out) { out << u'\u20AC'; }, u"\u20AC"},
    {"UTF16Literal", [](UTF16OutputStream& out) { out << u"\U0001F600!"; }, u"\U0001F600!"},
    {"UTF16String", [](UTF16OutputStream& out) { out << UTF16String(u"h\u00E9llo"); },
     u"h\u00E9llo"},
    {"StdU16StringKeepsNul", [](UTF16OutputStream& out) { out << std::u16string(u"x\0y", 3); },
     std::u16string(u"x\0y", 3)},
    {"U16StringView", [](UTF16OutputStream& out) { out << std::u16string_view(u"abcd", 2); },
     u"ab"},
    {"Put", [](UTF16OutputStream& out) { out.put(u'Z').put(u'\xD83D'); }, u"Z\xD83D"},
    {"Write", [](UTF16OutputStream& out) { out.write(u"abcdef", 3).write(u"z", 1); }, u"abcz"},
    {"BoolAsDigits", [](UTF16OutputStream& out) { out << true << false; }, u"10"},
    {"BoolAlpha", [](UTF16OutputStream& out) { out << std::boolalpha << true << false; },
     u"truefalse"},
    {"Hex", [](UTF16OutputStream& out) { out << std::hex << 255; }, u"ff"},
    {"HexUppercaseShowbase",
     [](UTF16OutputStream& out) { out << std::hex << std::uppercase << std::showbase << 0xABCu; },
     u"0XABC"},
    {"HexShowbaseZeroHasNoPrefix",
     [](UTF16OutputStream& out) { out << std::hex << std::showbase << 0; }, u"0"},
    {"HexNegativeIntShowsItsBits", [](UTF16OutputStream& out) { out << std::hex << -1; },
     u"ffffffff"},
    {"HexNegativeShortShowsItsBits",
     [](UTF16OutputStream& out) { out << std::hex << static_cast<short>(-2); }, u"fffe"},
    {"HexNegativeLongLong", [](UTF16OutputStream& out) { out << std::hex << -1LL; },
     u"ffffffffffffffff"},
    {"Octal", [](UTF16OutputStream& out) { out << std::oct << 8; }, u"10"},
    {"OctalShowbase", [](UTF16OutputStream& out) { out << std::oct << std::showbase << 8; },
     u"010"},
    {"DecimalAfterHex", [](UTF16OutputStream& out) { out << std::hex << 255 << std::dec << 255; },
     u"ff255"},
    {"Showpos", [](UTF16OutputStream& out) { out << std::showpos << 5 << ' ' << -5 << ' ' << 5u; },
     u"+5 -5 5"},
    {"Double", [](UTF16OutputStream& out) { out << 0.1; }, u"0.1"},
    {"NegativeDouble", [](UTF16OutputStream& out) { out << -2.5; }, u"-2.5"},
    {"WholeDouble", [](UTF16OutputStream& out) { out << 100.0; }, u"100"},
    {"LargeDouble", [](UTF16OutputStream& out) { out << 1e21; }, u"1e+21"},
    {"DoubleNeedingAllDigits", [](UTF16OutputStream& out) { out << 0.1 + 0.2; },
     u"0.30000000000000004"},
    {"FloatInItsOwnShortestForm", [](UTF16OutputStream& out) { out << 0.1f; }, u"0.1"},
    {"LongDouble", [](UTF16OutputStream& out) { out << 0.5L; }, u"0.5"},
    {"Infinity", [](UTF16OutputStream& out) { out << -std::numeric_limits<double>::infinity(); },
     u"-inf"},
    {"NaN", [](UTF16OutputStream& out) { out << std::numeric_limits<double>::quiet_NaN(); },
     u"nan"},
    {"UppercaseDouble", [](UTF16OutputStream& out) { out << std::uppercase << 1e-7; }, u"1E-07"},
    {"Pointer",
     [](UTF16OutputStream& out) { out << reinterpret_cast<const void*>(std::uintptr_t{0xbeef}); },
     u"0xbeef"},
    {"NullPointer", [](UTF16OutputStream& out) { out << static_cast<const void*>(nullptr); },
     u"0x0"},
    {"Nullptr", [](UTF16OutputStream& out) { out << nullptr; }, u"nullptr"},
    {"Chain",
     [](UTF16OutputStream& out)
     {
         // Every link must still be a UTF16OutputStream, or std::endl would throw.
         out << "a" << 42 << std::endl << u"b";
     },
     u"a42\nb"},
    {"WidthIsConsumedNotApplied",
     [](UTF16OutputStream& out)
     {
         // A std::ostream would pad both items to eight characters. Here nothing is padded, but
         // the width must still be back at 0 after the text, which the test running this row
         // checks.
         out.width(8);
         out << 42;
         out.width(8);
         out << "x";
     },
     u"42x"},
};

class Insertion : public testing::TestWithParam<InsertionCase>
{
};

TEST_P(Insertion, WritesExactlyTheseUnitsAndLeavesTheStreamGood)
{
    // Each row gets a new stream, so flags such as std::hex do not carry over to the next one.
    oUTF16StringStream out;
    GetParam().insert(out);
    // The copy into a std::u16string compares by length and content, so NUL units count too.
    EXPECT_EQ(std::u16string(out.View()), GetParam().expected);
    EXPECT_TRUE(out.good());
    EXPECT_EQ(out.width(), 0);
}

// Yields names such as
// UTF16OutputStream/Insertion.WritesExactlyTheseUnitsAndLeavesTheStreamGood/Hex, which a test
// filter can select one by one.
INSTANTIATE_TEST_SUITE_P(UTF16OutputStream, Insertion, testing::ValuesIn(kInsertions),
                         NameOf<InsertionCase>);

TEST(UTF16OutputStream, NullTextSetsBadbitAndLaterInsertionsWriteNothing)
{
    oUTF16StringStream narrow;
    // The cast selects the text overload, as a bare nullptr would print the word nullptr. Once
    // badbit is set, "b" and 1 are dropped, and the "a" written earlier stays.
    narrow << "a" << static_cast<const char*>(nullptr) << "b" << 1;
    EXPECT_TRUE(narrow.bad());
    EXPECT_EQ(std::u16string(narrow.View()), u"a");

    oUTF16StringStream wide;
    wide << static_cast<const char16_t*>(nullptr);
    EXPECT_TRUE(wide.bad());
}

// Accepts up to a fixed number of units and refuses the rest; sync fails on request.
class LimitedBuffer : public std::basic_streambuf<char16_t>
{
public:
    explicit LimitedBuffer(std::size_t limit, bool syncFails = false)
        : mLimit(limit), mSyncFails(syncFails)
    {
    }

    std::u16string mText;
    // Counts every call of sync, including those that report failure.
    int mSyncs = 0;

protected:
    // No put area is ever set up, so each single unit written to the buffer arrives here.
    // Returning eof tells the stream that the unit was refused.
    int_type overflow(int_type c) override
    {
        if (traits_type::eq_int_type(c, traits_type::eof()) || mText.size() == mLimit)
        {
            return traits_type::eof();
        }
        mText.push_back(traits_type::to_char_type(c));
        return c;
    }
    std::streamsize xsputn(const char16_t* text, std::streamsize count) override
    {
        // Takes what still fits: with a limit of 300 and nothing stored, 1000 units give 300. The
        // subtraction cannot wrap, because neither writing method lets mText grow past mLimit. The
        // stream learns of the loss from the short count returned.
        const std::size_t taken = std::min(static_cast<std::size_t>(count), mLimit - mText.size());
        mText.append(text, taken);
        return static_cast<std::streamsize>(taken);
    }
    int sync() override
    {
        ++mSyncs;
        // A result of -1 is how a stream buffer reports a failed sync.
        return mSyncFails ? -1 : 0;
    }

private:
    std::size_t mLimit;
    bool mSyncFails;
};

// Both ways of writing throw, so it makes no difference whether the stream sends single units or
// blocks.
class ThrowingBuffer : public std::basic_streambuf<char16_t>
{
protected:
    int_type overflow(int_type) override { throw std::runtime_error("device gone"); }
    std::streamsize xsputn(const char16_t*, std::streamsize) override
    {
        throw std::runtime_error("device gone");
    }
};

// Reuses the row type of the other table, but the test compares no text, so expected stays empty.
// The two flush rows write no units and can fail only through sync.
const InsertionCase kFailingInsertions[] = {
    {"Int", [](UTF16OutputStream& out) { out << 42; }, u""},
    {"Unsigned", [](UTF16OutputStream& out) { out << 42u; }, u""},
    {"Bool", [](UTF16OutputStream& out) { out << true; }, u""},
    {"Double", [](UTF16OutputStream& out) { out << 1.5; }, u""},
    {"Pointer", [](UTF16OutputStream& out) { out << static_cast<const void*>(&out); }, u""},
    {"NarrowText", [](UTF16OutputStream& out) { out << "text"; }, u""},
    {"UTF16Text", [](UTF16OutputStream& out) { out << u"text"; }, u""},
    {"Char16", [](UTF16OutputStream& out) { out << u'x'; }, u""},
    {"Put", [](UTF16OutputStream& out) { out.put(u'x'); }, u""},
    {"Write", [](UTF16OutputStream& out) { out.write(u"xy", 2); }, u""},
    {"StdEndl", [](UTF16OutputStream& out) { out << std::endl; }, u""},
    {"StdFlush", [](UTF16OutputStream& out) { out << std::flush; }, u""},
    {"Flush", [](UTF16OutputStream& out) { out.flush(); }, u""},
};

// A fixture of its own, since GoogleTest ties a table to the suite name and Insertion already has
// one.
class FailingBuffer : public testing::TestWithParam<InsertionCase>
{
};

TEST_P(FailingBuffer, SetsBadbit)
{
    // No room at all and a failing sync, so writing rows and flushing rows both meet an error.
    LimitedBuffer buffer(0, true);
    UTF16OutputStream out(&buffer);
    // Shows that the badbit found below comes from the insertion and not from constructing the
    // stream.
    ASSERT_TRUE(out.good());
    GetParam().insert(out);
    EXPECT_TRUE(out.bad());
}

INSTANTIATE_TEST_SUITE_P(UTF16OutputStream, FailingBuffer, testing::ValuesIn(kFailingInsertions),
                         NameOf<InsertionCase>);

TEST(UTF16OutputStream, BufferTakingOnlyPartOfLongNarrowTextSetsBadbit)
{
    LimitedBuffer buffer(300);
    UTF16OutputStream out(&buffer);
    out << std::string(1000, 'n');
    EXPECT_TRUE(out.bad());
    // The units accepted before the buffer ran full are kept; the failure does not take them back.
    EXPECT_EQ(buffer.mText, std::u16string(300, u'n'));
}

TEST(UTF16OutputStream, FailedWriteThrowsFailureWhenTheMaskAsksForBadbit)
{
    LimitedBuffer buffer(0);
    UTF16OutputStream out(&buffer);
    out.exceptions(std::ios_base::badbit);
    // The buffer only reports a refusal here and throws nothing, so the exception comes from the
    // stream setting badbit under this mask.
    EXPECT_THROW(out << 42, std::ios_base::failure);
    EXPECT_TRUE(out.bad());
}

TEST(UTF16OutputStream, ExceptionFromTheBufferBecomesBadbitOrIsRethrownAsTheMaskSays)
{
    ThrowingBuffer buffer;
    UTF16OutputStream quiet(&buffer);
    EXPECT_NO_THROW(quiet << "x");
    EXPECT_TRUE(quiet.bad());

    // A second stream is needed: quiet already has badbit set, and exceptions() throws at once
    // when the new mask covers a bit that is set.
    UTF16OutputStream strict(&buffer);
    strict.exceptions(std::ios_base::badbit);
    EXPECT_THROW(strict << 42, std::runtime_error);
    EXPECT_TRUE(strict.bad());
}

TEST(UTF16OutputStream, FlushingManipulatorsAndUnitbufSyncTheBuffer)
{
    LimitedBuffer buffer(100);
    UTF16OutputStream out(&buffer);
    out << "a" << std::flush;
    EXPECT_EQ(buffer.mSyncs, 1);
    out << std::endl;
    EXPECT_EQ(buffer.mSyncs, 2);
    out << "b";
    EXPECT_EQ(buffer.mSyncs, 2);
    // Setting unitbuf does not sync by itself; the insertion of 7 does so once when it ends, which
    // takes the count from 2 to 3.
    out << std::unitbuf << 7;
    EXPECT_EQ(buffer.mSyncs, 3);
    EXPECT_EQ(buffer.mText, u"a\nb7");
    EXPECT_TRUE(out.good());
}

TEST(oUTF16StringStream, StartsEmptyAndStrCopiesTheTextSoFar)
{
    oUTF16StringStream out;
    EXPECT_TRUE(out.good());
    EXPECT_TRUE(out.View().empty());
    EXPECT_TRUE(out.str().empty());

    out << "ab";
    // Kept across the next insertion: it must still read ab when the stream already holds ab1.
    const UTF16String first = out.str();
    out << 1;
    EXPECT_EQ(std::u16string_view(first), u"ab");
    EXPECT_EQ(std::u16string_view(out.str()), u"ab1");
    EXPECT_EQ(out.View(), u"ab1");
}

TEST(oUTF16StringStream, ClearForgetsTextAndErrorsButKeepsTheStorage)
{
    oUTF16StringStream out;
    out << std::string(1000, 'x');
    // Taken while the stream holds 1000 units, and compared at the end to show that the text after
    // Clear lands in the same block.
    const char16_t* storage = out.View().data();
    out << static_cast<const char*>(nullptr);
    ASSERT_TRUE(out.bad());

    out.Clear();
    EXPECT_TRUE(out.good());
    EXPECT_TRUE(out.View().empty());
    out << "again";
    EXPECT_EQ(out.View(), u"again");
    EXPECT_EQ(out.View().data(), storage);
}

TEST(oUTF16StringStream, MegabytesOfMixedWritesArriveIntact)
{
    oUTF16StringStream out;
    std::u16string expected;
    std::u16string chunk;
    // One very large write first, then writes of every size from one unit up.
    chunk.assign(3 << 20, u'\xD7FF');
    out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    expected += chunk;
    // The sizes run 1, 4, 13, 40 and so on up to 2391484, the write that carries the total past
    // 5242880 units.
    for (std::size_t size = 1; expected.size() < (5u << 20); size = size * 3 + 1)
    {
        chunk.clear();
        for (std::size_t index = 0; index < size; ++index)
        {
            // The value depends on the unit's position in the whole text, so lost, repeated or
            // shifted units show up in the comparison. The remainder is at most 0xFFFE, so 0xFFFF
            // does not occur here.
            chunk.push_back(static_cast<char16_t>((expected.size() + index) * 7919 % 0xFFFF));
        }
        out << std::u16string_view(chunk);
        // Puts a single-unit write between the block writes, so both ways of writing must keep the
        // same end position.
        out.put(u'|');
        expected += chunk;
        expected += u'|';
    }
    EXPECT_TRUE(out.good());
    // On failure EXPECT_TRUE prints the expression, not two texts of several million units.
    EXPECT_TRUE(out.View() == expected);
    EXPECT_TRUE(std::u16string_view(out.str()) == expected);
}

TEST(oUTF16StringStream, AWriteLargerThanTwiceTheStorageAfterSomeTextFitsWhole)
{
    // The storage must grow by the whole write, not by what did not fit in the room left.
    oUTF16StringStream out;
    // Puts six units into the storage first, so the large write has to keep them while it makes
    // room.
    out << u"start:";
    const std::u16string large(100000, u'x');
    out << std::u16string_view(large);
    out << u":end";
    EXPECT_TRUE(out.good());
    EXPECT_TRUE(out.View() == u"start:" + large + u":end");
}

TEST(oUTF16StringStream, UnitByUnitWritesGrowTheStorageGeometrically)
{
    oUTF16StringStream out;
    // Starts as null, so the first address seen counts as a move too: 14 doublings make 15 moves,
    // still below the limit of 20.
    const char16_t* storage = nullptr;
    int moves = 0;
    for (int index = 0; index < (1 << 20); ++index)
    {
        // The cast wraps at 65536, so the loop runs through all unit values 16 times, 0xFFFF
        // included, and each one must be stored for the size to match.
        out.put(static_cast<char16_t>(index));
        if (out.View().data() != storage)
        {
            storage = out.View().data();
            ++moves;
        }
    }
    EXPECT_EQ(out.View().size(), std::size_t{1} << 20);
    // Checks a unit written early, which has to survive the later moves of the storage.
    EXPECT_EQ(out.View()[12345], char16_t{12345});
    // Doubling from 127 units reaches a million in 14 steps; linear growth takes thousands.
    EXPECT_LE(moves, 20);
    EXPECT_TRUE(out.good());
}

} // namespace
} // namespace kestova
