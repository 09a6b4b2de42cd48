// A client module built with every warning a strict project turns on, as errors, with the
// headers on a plain -I path: every check compiles here without a warning from them. Its
// cases hold a table of expressions that compile alone and so must compile inside a check:
// those that hold pass, those that do not fail with the message the transcript shows. A
// comment "at:<name>" marks the line a message names.
#include <Teluv/UnitTesting.h>

#include <atomic>
#include <compare>
#include <cstddef>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

// A library whose main type is Value, with a catch-all comparison: a suite may be named
// Value beside it.
namespace json
{

struct Value
{
    int number;
};

template <class T>
bool operator==(const T& other, const Value& value)
{
    return other == value.number;
}

std::string TeluvToString(const Value& value)
{
    // One digit, by hand: std::to_string would leave a unique symbol in the module.
    return "json " + std::string(1, static_cast<char>('0' + value.number % 10));
}

// An expected-like wrapper with unconstrained comparisons on both sides.
template <class T>
struct Expected
{
    T value;
    bool ok;
};

template <class T, class U>
bool operator==(const Expected<T>& expected, const U& other)
{
    return expected.ok && expected.value == other;
}

template <class T, class U>
bool operator==(const U& other, const Expected<T>& expected)
{
    return expected.ok && other == expected.value;
}

} // namespace json

using namespace json;

namespace
{

// A comparison whose result only converts to bool.
struct Truth
{
    bool value;
    explicit operator bool() const { return value; }
};

struct Box
{
    int size;
};

Truth operator==(const Box& a, const Box& b)
{
    return {a.size == b.size};
}

// Operators the decomposed form must not make const or lvalue: one that takes a non-const
// operand, one for rvalues only.
struct Counter
{
    int count;
    bool operator==(Counter& other) { return ++count > other.count; }
};

struct Token
{
    int id;
};

bool operator==(Token&& a, Token&& b)
{
    return a.id == b.id;
}

// A conversion to bool that is not const.
struct Flag
{
    bool set;
    explicit operator bool() { return set; }
};

struct Bits
{
    unsigned ready : 1;
    unsigned count : 3;
};

enum class Colour
{
    Red,
    Green
};

int Parse(const std::string& text)
{
    if (text.empty())
    {
        throw std::invalid_argument("empty text");
    }
    return static_cast<int>(text.size());
}

int Identity(int value)
{
    return value;
}

} // namespace

TELUV_SUITE(Value)
{
    TELUV_CASE(IsTheLibrarysTypeInside)
    {
        const Value value{3};
        TELUV_CHECK(3 == value);
    }
}

TELUV_SUITE(Expressions)
{
    TELUV_CASE(Hold)
    {
        int number = 3;
        int* none = nullptr;
        int (*function)(int) = nullptr;
        const std::unique_ptr<int> owned;
        const Value value{3};
        const Expected<int> expected{3, true};
        const float f = 3.0f;
        const double d = 0.5;
        const std::vector<int> three{1, 2, 3};
        const char* name = "abc";
        const std::string text = "abc";
        Counter counter{1};
        Counter other{0};
        Flag flag{true};
        Bits bits{1, 5};
        const std::optional<int> maybe = 3;
        std::vector<bool> truths{true};
        std::atomic<int> atomic{3};
        std::string assigned;
        const Colour colour = Colour::Green;

        TELUV_CHECK(none == 0);
        TELUV_CHECK(none == NULL);
        TELUV_CHECK(NULL == none);
        TELUV_CHECK(0 == none);
        TELUV_CHECK(function == 0);
        TELUV_CHECK(owned == 0);
        TELUV_CHECK(owned == nullptr);
        TELUV_CHECK_EQ(none, NULL);
        TELUV_CHECK_EQ(NULL, none);
        TELUV_CHECK_EQ(0, none);
        TELUV_CHECK(0u == none);
        TELUV_CHECK(0L == none);
        TELUV_CHECK(3 == number);
        TELUV_CHECK(3u == three.size());
        TELUV_CHECK_EQ(none, 0L);
        TELUV_CHECK(0 == number - 3);
        TELUV_CHECK_EQ(0, number - 3);
        TELUV_CHECK_EQ(bits.count, 5);
        TELUV_CHECK_EQ(owned, 0);
        TELUV_CHECK_LT(1 <=> 2, 0);
        TELUV_CHECK(value == 3);
        TELUV_CHECK(3 == value);
        TELUV_CHECK(expected == 3);
        TELUV_CHECK(3 == expected);
        TELUV_CHECK((1 <=> 2) < 0);
        TELUV_CHECK(2 <=> 1 > 0);
        TELUV_CHECK((number <=> 3) == 0);
        TELUV_CHECK(Box{2} == Box{2});
        TELUV_CHECK(counter == other);
        TELUV_CHECK(Token{1} == Token{1});
        TELUV_CHECK(flag);
        TELUV_CHECK(f == 3);
        TELUV_CHECK_EQ(f, 3.0);
        TELUV_CHECK(d < 1);
        TELUV_CHECK(three.size() == 3);
        TELUV_CHECK(number - 4 < three.size());
        TELUV_CHECK(name == "abc");
        TELUV_CHECK(text == name);
        TELUV_CHECK(bits.ready == 1u);
        TELUV_CHECK(bits.count == 5);
        TELUV_CHECK(maybe == 3);
        TELUV_CHECK(maybe && *maybe == 3);
        TELUV_CHECK(truths[0] == true);
        TELUV_CHECK(atomic == 3);
        TELUV_CHECK((assigned = "x") == "x");
        TELUV_CHECK(colour == Colour::Green);
        TELUV_CHECK([] { return 1; }() == 1);
        TELUV_CHECK(Identity(number) << 1 == 6);
        TELUV_CHECK((number & 1) == 1);
        TELUV_CHECK_FALSE(number == 4);
        TELUV_CHECK_FALSE(none);
    }

    TELUV_CASE(Fail)
    {
        const int three = 3;
        int* none = nullptr;
        const Value value{4};
        const Expected<int> expected{3, false};
        const float f = 3.0f;
        const char* name = "abc";
        const std::optional<int> maybe;

        TELUV_EXPECT(none != NULL);             // at:null
        TELUV_EXPECT(three == value);           // at:catch-all
        TELUV_EXPECT(expected == 3);            // at:expected
        TELUV_EXPECT((2 <=> 1) < 0);            // at:ordering
        TELUV_EXPECT(Box{1} == Box{2});         // at:truth
        TELUV_EXPECT(Token{1} == Token{2});     // at:rvalues
        TELUV_EXPECT(f == 2);                   // at:float
        TELUV_EXPECT(name == "abd");            // at:text
        TELUV_EXPECT(maybe);                    // at:optional
        TELUV_EXPECT_FALSE(three == 3);         // at:false
        TELUV_EXPECT_EQ(three, 4) << "row " << 7; // at:streamed
    }
}

TELUV_SUITE(Forms)
{
    TELUV_CASE(Pass)
    {
        using namespace Teluv::Matchers;
        const int three = 3;
        const char* first = "same";
        const char* second = first;
        const std::string copy = first;
        const double tenth = 0.1;
        const std::vector<int> numbers{1, 2, 3};
        TELUV_INFO("the forms " << three);
        TELUV_CAPTURE(three, tenth);
        TELUV_SCOPED_TRACE("every one");
        TELUV_CHECK(three == 3) << "never shown";
        TELUV_EXPECT(three == 3);
        TELUV_EXPECT_FALSE(three == 4);
        TELUV_CHECK_NE(three, 4);
        TELUV_CHECK_LT(three, 4);
        TELUV_CHECK_LE(three, 3);
        TELUV_CHECK_GT(three, 2);
        TELUV_EXPECT_GE(three, 3);
        TELUV_CHECK_SAME(first, second);
        TELUV_EXPECT_NOT_SAME(first, copy.c_str());
        TELUV_CHECK_NEAR(tenth, 0.11, 0.02);
        TELUV_CHECK_APPROX(tenth * 3, 0.3);
        TELUV_CHECK_ULP(tenth * 3, 0.3);
        TELUV_EXPECT_ULP(1.0f, 1.0000001f, 2);
        TELUV_CHECK_THAT(copy, Equals("SAME", CaseSensitive::No));
        TELUV_CHECK_THAT(copy, ContainsRegex("a.e"));
        TELUV_CHECK_THAT(numbers, AllOf(SizeIs(3u), Contains(2), Equals(numbers)));
        TELUV_CHECK_THROWS(Parse(""));
        TELUV_CHECK_THROWS_AS(Parse(""), std::invalid_argument);
        TELUV_CHECK_THROWS_WITH(Parse(""), "empty text");
        TELUV_CHECK_THROWS_WITH_AS(Parse(""), StartsWith("empty"), std::logic_error);
        TELUV_CHECK_NOTHROW(Parse("x"));
        TELUV_CHECK_MODE(CONTINUING, EQ, Parse("abc"), 3);
        TELUV_CHECK_MODE(FATAL, TRUE, three > 2);
        TELUV_STATIC_CHECK(sizeof(int) >= 2);
    }

    TELUV_CASE(Fail)
    {
        using namespace Teluv::Matchers;
        const char* first = "same";
        const std::string copy = first;
        TELUV_EXPECT_SAME(first, copy.c_str()) << "copied";                 // at:same
        TELUV_EXPECT_ULP(1.0, 1.0000000000000011);                           // at:ulp
        TELUV_EXPECT_THAT(copy, Equals("Same"));                             // at:equals
        TELUV_EXPECT_THAT(copy, Not(Equals("SAME", CaseSensitive::No)));     // at:not-equals
        TELUV_ADD_FAILURE() << "noted " << 2;                                // at:add-failure
        TELUV_CHECK_MODE(CONTINUING, EQ, Parse(""), 1) << "goes on";         // at:continuing
        TELUV_FAIL("stopped at ") << 3;                                      // at:fail
    }
}

TELUV_SUITE(Thrown)
{
    TELUV_CASE(ChargedToTheExpectation)
    {
        TELUV_EXPECT(1 == 2);           // at:before-throw
        TELUV_EXPECT(Parse("") == 1);   // at:expect-throw
        TELUV_EXPECT(false); // never reached: the run ended
    }

    TELUV_CASE(ChargedToTheCheck)
    {
        TELUV_CHECK_EQ(Parse(""), 1);   // at:check-throw
    }

    // g++ evaluates the right operand of an overloaded == first.
    TELUV_CASE(ChargedWhenTheRightOperandThrows)
    {
        TELUV_EXPECT(1 == 1);
        TELUV_EXPECT(1 == Parse(""));   // at:right-throw
    }

    TELUV_CASE(ChargedWhenTheRightOperandOfAComparisonThrows)
    {
        TELUV_EXPECT(1 == 1);
        TELUV_CHECK_EQ(1, Parse(""));   // at:right-eq-throw
    }
}

// Rows and typed cases placed in a suite without its block, and the forms that pass when
// they fail or never run, for fixtures, rows and types.
namespace
{

struct Start
{
    int value = 1;
};

} // namespace

TELUV_CASES(Rows, TELUV_IN_SUITE(Declared), (row, context), 1, 2)
{
    TELUV_CHECK(row > 0);
}
TELUV_CASES_SHOULD_FAIL(FailingRows, TELUV_IN_SUITE(Declared), row, 1)
{
    TELUV_CHECK(row == 2);
}
TELUV_CASES_DISABLED(OffRows, TELUV_IN_SUITE(Declared), row, 1)
{
    TELUV_CHECK(row == 2);
}
TELUV_TYPED_CASE(Typed, TELUV_IN_SUITE(Declared), T, int, long)
{
    TELUV_CHECK(sizeof(T) >= 4u);
}
TELUV_TYPED_CASE_SHOULD_FAIL(FailingTyped, TELUV_IN_SUITE(Declared), T, int)
{
    TELUV_CHECK(sizeof(T) == 1u);
}
TELUV_TYPED_CASE_DISABLED(OffTyped, TELUV_IN_SUITE(Declared), T, int)
{
    TELUV_CHECK(sizeof(T) == 1u);
}
TELUV_FIXTURE_CASE_SHOULD_FAIL(Start, FailingFixture, TELUV_IN_SUITE(Declared))
{
    TELUV_CHECK(value == 2);
}
TELUV_FIXTURE_CASE_DISABLED(Start, OffFixture, TELUV_IN_SUITE(Declared))
{
    TELUV_CHECK(value == 2);
}
TELUV_FIXTURE_CASE_SHOULD_FAIL(Start, PassingFixture, TELUV_IN_SUITE(Declared)) // at:passing
{
    TELUV_CHECK(value == 1);
}

// Outside every suite: a top-level case takes another path through registration, which an
// optimised build inlines differently.
TELUV_CASE(StrictOutsideEverySuite)
{
    TELUV_CHECK(sizeof(int) >= 2u);
}
