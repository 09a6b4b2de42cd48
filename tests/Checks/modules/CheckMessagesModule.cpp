// A client module whose cases make every kind of check pass and fail. The tests compare
// the transcripts of their runs; a comment "at:<name>" marks the line a message names.
#include <Teluv/UnitTesting.h>

#include <map>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace
{

struct Opaque
{
    int value;
    bool operator==(const Opaque&) const = default;
    bool operator==(int other) const { return value == other; }
};

struct Money
{
    int cents;
    bool operator==(const Money&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Money& money)
{
    return out << money.cents / 100 << '.' << money.cents % 100 << " EUR";
}

enum class Colour
{
    Red = 1,
    Green = 2
};

int Parse(std::string_view text)
{
    if (text.empty())
    {
        throw std::invalid_argument("empty text");
    }
    if (text == "huge")
    {
        throw std::out_of_range("too large");
    }
    if (text == "odd")
    {
        throw 42;
    }
    return static_cast<int>(text.size());
}

// A check in a helper names the helper.
int CheckedHalf(int value)
{
    TELUV_CHECK_EQ(value % 2, 0); // at:helper
    return value / 2;
}

} // namespace

TELUV_SUITE(Checks)
{
    TELUV_SUITE(Bool)
    {
        TELUV_CASE(Passes)
        {
            TELUV_CHECK(1 + 1 == 2);
        }
        TELUV_CASE(Fails)
        {
            TELUV_CHECK(1 + 1 == 3); // at:bool
        }
        TELUV_CASE(TemplateArgumentsNeedNoParentheses)
        {
            TELUV_CHECK(std::is_same_v<int, long>); // at:bool-commas
        }
    }

    TELUV_SUITE(Compare)
    {
        TELUV_CASE(EqualPasses)
        {
            TELUV_CHECK_EQ(2 + 2, 4);
        }
        TELUV_CASE(EqualFails)
        {
            TELUV_CHECK_EQ(2 + 2, 5); // at:eq
        }
        TELUV_CASE(NotEqualPasses)
        {
            TELUV_CHECK_NE(2 + 2, 5);
        }
        TELUV_CASE(NotEqualFails)
        {
            TELUV_CHECK_NE(2 + 2, 4); // at:ne
        }
        TELUV_CASE(OrderPasses)
        {
            TELUV_CHECK_LT(1, 2);
            TELUV_CHECK_LE(2, 2);
            TELUV_CHECK_GT(3, 2);
            TELUV_CHECK_GE(3, 3);
        }
        TELUV_CASE(LessFails)
        {
            TELUV_CHECK_LT(2, 2); // at:lt
        }
        TELUV_CASE(LessEqualFails)
        {
            TELUV_CHECK_LE(3, 2); // at:le
        }
        TELUV_CASE(GreaterFails)
        {
            TELUV_CHECK_GT(2, 2); // at:gt
        }
        TELUV_CASE(GreaterEqualFails)
        {
            TELUV_CHECK_GE(2, 3); // at:ge
        }
        // Integers of mixed signedness compare by value: -1 < 0u holds.
        TELUV_CASE(MixedSignsCompareByValue)
        {
            TELUV_CHECK_LT(-1, 0u);
            TELUV_CHECK_NE(-1, static_cast<unsigned>(-1));
            TELUV_CHECK_GT(-1, 0u); // at:mixed-signs
        }
    }

    // Each case fails an equality check, to show how its operands are written.
    TELUV_SUITE(Values)
    {
        TELUV_CASE(Strings)
        {
            const std::string text = "tab\there \"quoted\"\n";
            TELUV_CHECK_EQ(text, "other"); // at:strings
        }
        TELUV_CASE(InvalidUTF8)
        {
            TELUV_CHECK_EQ(std::string("\xC3\x28 \x01"), ""); // at:invalid-utf8
        }
        TELUV_CASE(UTF16)
        {
            const Teluv::UTF16String name = u"Gr\u00fc\u00dfe \U0001F600";
            TELUV_CHECK_EQ(name, u"\xD800"); // at:utf16
        }
        TELUV_CASE(Characters)
        {
            TELUV_CHECK_EQ('a', '\''); // at:chars
        }
        TELUV_CASE(SmallIntegersAreNumbers)
        {
            const unsigned char byte = 65;
            TELUV_CHECK_EQ(byte, 66); // at:bytes
        }
        TELUV_CASE(Bools)
        {
            TELUV_CHECK_EQ(1 > 2, true); // at:bools
        }
        TELUV_CASE(FloatingPoint)
        {
            TELUV_CHECK_EQ(0.1 + 0.2, 0.3); // at:floating
        }
        TELUV_CASE(Enumerations)
        {
            TELUV_CHECK_EQ(Colour::Red, Colour::Green); // at:enums
        }
        TELUV_CASE(NullPointers)
        {
            const int* pointer = nullptr;
            TELUV_CHECK_NE(pointer, nullptr); // at:null
        }
        TELUV_CASE(Containers)
        {
            const std::vector<int> numbers{1, 2, 3};
            TELUV_CHECK_EQ(numbers, (std::vector<int>{1, 2})); // at:vector
        }
        TELUV_CASE(Maps)
        {
            const std::map<std::string, int> counts{{"a", 1}, {"b", 2}};
            TELUV_CHECK_EQ(counts, (std::map<std::string, int>{})); // at:map
        }
        TELUV_CASE(StreamableTypes)
        {
            TELUV_CHECK_EQ(Money{250}, Money{199}); // at:streamable
        }
        TELUV_CASE(NotPrintable)
        {
            TELUV_CHECK_EQ(Opaque{1}, Opaque{2}); // at:opaque
        }
        TELUV_CASE(OneSideNotPrintable)
        {
            TELUV_CHECK_EQ(Opaque{1}, 2); // at:opaque-one
        }
    }

    // Two C strings compare as text, a null one equal only to another null one.
    TELUV_SUITE(CStrings)
    {
        TELUV_CASE(EqualTextInDifferentArraysPasses)
        {
            const char first[] = "same";
            const char second[] = "same";
            const char* pointer = second;
            TELUV_CHECK_EQ(first, pointer);
            TELUV_CHECK_EQ(pointer, "same");
            TELUV_CHECK_LT(pointer, "samf");
            const char16_t* wide = u"same";
            TELUV_CHECK_EQ(wide, u"same");
        }
        TELUV_CASE(DifferentTextFails)
        {
            const char* pointer = "same";
            TELUV_CHECK_EQ(pointer, "sane"); // at:cstring
        }
        TELUV_CASE(NullIsNoText)
        {
            const char* none = nullptr;
            const char* alsoNone = nullptr;
            TELUV_CHECK_EQ(none, alsoNone);
            TELUV_CHECK_LT(none, "");
            TELUV_CHECK_EQ(none, ""); // at:cstring-null
        }
    }

    // Every operand is evaluated once, also when the check fails and writes it.
    TELUV_SUITE(Evaluation)
    {
        TELUV_CASE(OnceWhenPassing)
        {
            int left = 0;
            int right = 10;
            TELUV_CHECK_EQ(++left, right - 9);
            TELUV_CHECK(++right == 11);
            TELUV_CHECK_NOTHROW(++left);
            TELUV_CHECK_THROWS_AS(Parse(++right == 12 ? "" : "x"), std::invalid_argument);
            TELUV_CHECK_EQ(left, 2);
            TELUV_CHECK_EQ(right, 12);
        }
        TELUV_CASE(OnceWhenFailing)
        {
            int left = 0;
            int right = 10;
            try
            {
                TELUV_CHECK_EQ(++left, ++right); // at:once
            }
            catch (const Teluv::TestFailure&)
            {
                TELUV_CHECK_EQ(left, 1);
                TELUV_CHECK_EQ(right, 11);
                throw;
            }
        }
    }

    TELUV_SUITE(ThrowsAs)
    {
        TELUV_CASE(TheTypePasses)
        {
            TELUV_CHECK_THROWS_AS(Parse(""), std::invalid_argument);
        }
        TELUV_CASE(ADerivedTypePasses)
        {
            TELUV_CHECK_THROWS_AS(Parse("huge"), std::logic_error);
        }
        TELUV_CASE(AnotherStandardTypeFails)
        {
            TELUV_CHECK_THROWS_AS(Parse("huge"), std::invalid_argument); // at:throws-other
        }
        TELUV_CASE(AnotherTypeFails)
        {
            TELUV_CHECK_THROWS_AS(Parse("odd"), std::exception); // at:throws-int
        }
        TELUV_CASE(NothingThrownFails)
        {
            TELUV_CHECK_THROWS_AS(Parse("fine"), std::invalid_argument); // at:throws-nothing
        }
        // The failed check inside is the case's failure, not an exception of another type.
        TELUV_CASE(AFailedCheckInsidePassesThrough)
        {
            TELUV_CHECK_THROWS_AS(CheckedHalf(3), std::invalid_argument);
        }
        TELUV_CASE(AFailedCheckIsCaughtWhenAskedFor)
        {
            TELUV_CHECK_THROWS_AS(CheckedHalf(3), Teluv::TestFailure);
        }
    }

    TELUV_SUITE(NoThrow)
    {
        TELUV_CASE(Passes)
        {
            TELUV_CHECK_NOTHROW(Parse("fine"));
        }
        TELUV_CASE(AStandardExceptionFails)
        {
            TELUV_CHECK_NOTHROW(Parse("")); // at:nothrow
        }
        TELUV_CASE(AnyOtherTypeFails)
        {
            TELUV_CHECK_NOTHROW(Parse("odd")); // at:nothrow-int
        }
        TELUV_CASE(AFailedCheckInsidePassesThrough)
        {
            TELUV_CHECK_NOTHROW(CheckedHalf(3));
        }
    }

    TELUV_SUITE(Fail)
    {
        TELUV_CASE(WithALiteral)
        {
            TELUV_FAIL("not written yet"); // at:fail
        }
        TELUV_CASE(WithAString)
        {
            const std::string reason = std::string("built ") + "three times";
            TELUV_FAIL(reason); // at:fail-string
        }
        TELUV_CASE(InUTF8)
        {
            TELUV_FAIL("caf\u00e9 \u2013 cr\u00e8me"); // at:fail-utf8
        }
    }

    TELUV_SUITE(Functions)
    {
        // A lambda inside a case still names the case.
        TELUV_CASE(LambdaInACase)
        {
            const auto check = [](int value) { TELUV_CHECK_GT(value, 0); }; // at:lambda
            check(0);
        }
        TELUV_CASE(HelperOfACase)
        {
            CheckedHalf(5);
        }
    }

    TELUV_SUITE(Context)
    {
        TELUV_CASE(WritesToTheTrace, context)
        {
            context.TraceOut() << u"traced from the case\n";
        }
    }

    // A TestError inside TELUV_CHECK_NOTHROW still ends the run.
    TELUV_SUITE(Outcomes)
    {
        TELUV_CASE(TestErrorPassesThrough)
        {
            TELUV_CHECK_NOTHROW(throw Teluv::TestError("stop"));
        }
        TELUV_CASE(NeverRuns) {}
    }
}

// Longer than the room a case's log has at first. Run only by a test that is disabled
// while the host's string stream overruns its buffer on such a write.
TELUV_CASE(LongMessage)
{
    TELUV_FAIL(std::string(300, 'x')); // at:long-message
}
