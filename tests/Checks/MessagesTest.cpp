// What a failed check says, check by check: a table of checks, each made here (a check
// throws, so it works outside any case) and the first line of its message up to the place.
// Rows whose text is empty must pass.
#include <Teluv/UnitTesting.h>
#include <kestova/utility/StringConversion.h>

#include <gtest/gtest.h>

#include <cmath>
#include <compare>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

namespace Shop
{

// The messages print these numbers, so they are fixed here: the EnumNamedByItsHook row expects
// "Green (2) vs 3".
enum class Colour
{
    Red = 1,
    Green = 2,
    Blue = 3
};

// Found by the library through the argument's namespace, which is why it sits in Shop beside the
// enum. A name is printed with the number after it; a null return leaves the number alone.
const char* TeluvEnumName(Colour colour)
{
    switch (colour)
    {
    case Colour::Red:
        return "Red";
    case Colour::Green:
        return "Green";
    // Blue has no name on purpose, so one check covers both outcomes: Green prints as "Green (2)"
    // and Blue as "3". Naming Blue here would change that row's expected message.
    default:
        return nullptr;
    }
}

// Has an equality operator for TELUV_CHECK_EQ and two competing ways to become text, so the
// TypeWithItsOwnText row shows which one the message uses.
struct Price
{
    int cents;
    bool operator==(const Price& other) const { return cents == other.cents; }
};

// Gives "5 ct vs 6 ct" for the prices 5 and 6. Must stay in Shop to be found for a Price.
std::string TeluvToString(const Price& price)
{
    return std::to_string(price.cents) + " ct";
}

// Found through the hook above, which comes first.
std::ostream& operator<<(std::ostream& out, const Price&)
{
    // Reaching a message with this text makes the TypeWithItsOwnText row fail, which shows that
    // the stream operator was preferred to the hook.
    return out << "not this";
}

} // namespace Shop

namespace
{

using namespace Teluv::Matchers;

// A matcher written outside the library: Match gives the verdict and Describe the words for the
// message. It is used alone and nested, where its words are built into a longer phrase, as in "has
// a size that is even".
struct IsEven
{
    bool Match(int value) const { return value % 2 == 0; }
    std::string Describe() const { return "is even"; }
};

// As a template it hides from the macro that an operand was a literal. A built-in -1 < 0u converts
// -1 to the largest unsigned value and is false, yet the row with (-1, 0u) must pass and the one
// with (2u, -1) must fail, so the check has to compare by mathematical value. The message names a
// and b, the parameters, not the caller's arguments.
template <class A, class B>
void CheckLess(A a, B b)
{
    TELUV_CHECK(a < b);
}

// Picks what an exception check meets: 0 throws a standard exception with a text, 1 throws an int,
// which has no text to compare, and other values return normally. The out_of_range matters too, as
// it derives from std::logic_error but not from std::invalid_argument.
int Throwing(int kind)
{
    switch (kind)
    {
    case 0:
        throw std::out_of_range("index 7 is past the end");
    case 1:
        throw 7;
    default:
        return kind;
    }
}

// One case of the tables below. The check is stored as a function so that it runs inside the test
// body, where its exception is caught, and not while the table is being built.
struct Row
{
    // Becomes the last part of the GoogleTest name, so it must be unique within its table and use
    // only letters, digits and underscores.
    const char* name;
    std::function<void()> check;
    std::string message; // empty: the check passes
};

// GoogleTest would otherwise print the row's bytes, padding and all.
void PrintTo(const Row& row, std::ostream* out)
{
    *out << row.name;
}

// The message without its place ("; file: ...") and the lines after it.
std::string Described(const Teluv::TestFailure& failure)
{
    // When the marker is missing, find returns npos and substr keeps the whole text, so a message
    // without a place is still compared in full.
    std::string text = kestova::utility::UTF16ToUTF8(failure.Message());
    return text.substr(0, text.find("; file: "));
}

// Shared by all the tables; each one is instantiated under its own prefix, so equal row names in
// different tables do not clash.
class FailureMessage : public ::testing::TestWithParam<Row>
{
};

TEST_P(FailureMessage, SaysWhatWasWantedAndWhatCame)
{
    const Row& row = GetParam();
    try
    {
        // A failed check leaves by throwing TestFailure, so the next line is reached only if the
        // check passed. An exception of another type is not caught here and goes on to GoogleTest.
        row.check();
        // An empty message agrees with a pass; a row that wanted a failure is reported here with
        // its missing text.
        EXPECT_EQ(row.message, "") << "the check passed";
    }
    catch (const Teluv::TestFailure& failure)
    {
        // Also covers a row that should have passed: its message is empty, so the comparison fails
        // and shows what the check said.
        EXPECT_EQ(Described(failure), row.message);
    }
}

// The names of these variables appear in the expected messages, because a check quotes its
// expression as written; renaming one means changing the rows too. They have static storage, so
// the rows' lambdas use them without a capture.
const int three = 3;
const int four = 4;
const std::vector<int> none;
const int* nothing = nullptr;
const std::string word = "abd";

// Returns 0 to size - 1 in order, so each element equals its index and the expected windows are
// easy to read: Counting(3) is {0, 1, 2}. Zero or a negative size gives an empty vector.
std::vector<int> Counting(int size)
{
    std::vector<int> values;
    for (int value = 0; value < size; ++value)
    {
        values.push_back(value);
    }
    return values;
}

// Both texts have 10000 characters (5000 + 1 + 4999) and differ only at index 5000, so sizes
// cannot tell them apart. The expected window is 32 characters, 16 before the difference and 15
// after it: indices 4984 to 5015.
const std::string kLong = std::string(5000, 'a') + 'b' + std::string(4999, 'a');
const std::string kAllA(10000, 'a');

// A comparison shows its source text and then both values. Where the check only receives a
// finished bool, as from extra parentheses, && or ||, just the source text is expected. A value
// that is not a bool, such as a pointer or the 0 of three - 3, is shown by itself.
const Row kDecomposition[] = {
    {"Equal", [] { TELUV_CHECK(three == four); }, "three == four (3 vs 4)"},
    {"NotEqual", [] { TELUV_CHECK(three != 3); }, "three != 3 (3 vs 3)"},
    {"Less", [] { TELUV_CHECK(four < three); }, "four < three (4 vs 3)"},
    {"LessEqual", [] { TELUV_CHECK(four <= three); }, "four <= three (4 vs 3)"},
    {"Greater", [] { TELUV_CHECK(three > four); }, "three > four (3 vs 4)"},
    {"GreaterEqual", [] { TELUV_CHECK(three >= four); }, "three >= four (3 vs 4)"},
    {"SizeAgainstUnsigned", [] { TELUV_CHECK(none.size() > 0u); }, "none.size() > 0u (0 vs 0)"},
    {"MixedSignsInATemplatePass", [] { CheckLess(-1, 0u); }, ""},
    {"MixedSignsInATemplate", [] { CheckLess(2u, -1); }, "a < b (2 vs -1)"},
    {"Parenthesised", [] { TELUV_CHECK((three == four)); }, "(three == four)"},
    {"PlainBool", [] { TELUV_CHECK(none.empty() == false); },
     "none.empty() == false (true vs false)"},
    {"ValueShowsItself", [] { TELUV_CHECK(nothing); }, "nothing (nullptr)"},
    {"NumberShowsItself", [] { TELUV_CHECK(three - 3); }, "three - 3 (0)"},
    // && keeps its short circuit: the right side would dereference null.
    {"LogicalAnd", [] { TELUV_CHECK(nothing != nullptr && *nothing == 3); },
     "nothing != nullptr && *nothing == 3"},
    {"LogicalOr", [] { TELUV_CHECK(three == 4 || four == 3); }, "three == 4 || four == 3"},
    {"BitwiseAnd", [] { TELUV_CHECK(three & 4); }, "three & 4 (0)"},
    {"ShiftThenCompare", [] { TELUV_CHECK(three << 1 == 8); }, "three << 1 == 8 (6 vs 8)"},
    {"Text", [] { TELUV_CHECK(word == "abc"); }, "word == \"abc\" (\"abd\" vs \"abc\")"},
    {"ConstantOfATrait", [] { TELUV_CHECK(std::is_same_v<int, long>); },
     "std::is_same_v<int, long>"},
    {"EveryOperandOnce",
     []
     {
         // The counter exposes a second evaluation: the first call gives 1, so the check fails
         // with "1 vs 2". Calling next() again to print it would show 2 instead.
         int calls = 0;
         const auto next = [&calls] { return ++calls; };
         TELUV_CHECK(next() == 2); // would pass if called twice
     },
     "next() == 2 (1 vs 2)"},
};
// The generator replaces GoogleTest's numeric suffixes with the row names, so a failing row is
// named in the report and adding a row does not rename the others.
INSTANTIATE_TEST_SUITE_P(Decomposition, FailureMessage, ::testing::ValuesIn(kDecomposition),
                         [](const auto& info) { return std::string(info.param.name); });

const Row kPrinting[] = {
    {"Optional", [] { TELUV_CHECK_EQ(std::optional<int>(3), std::optional<int>()); },
     "std::optional<int>(3) == std::optional<int>() (3 vs nullopt)"},
    {"Variant",
     []
     {
         // Holds the text alternative while the other side holds an int, so the two are unequal by
         // alternative. The message shows just the held values, "x" and 2, without an index.
         const std::variant<int, std::string> held = std::string("x");
         TELUV_CHECK(held == (std::variant<int, std::string>(2)));
     },
     "held == (std::variant<int, std::string>(2)) (\"x\" vs 2)"},
    {"PairAndTuple",
     [] { TELUV_CHECK_EQ(std::make_tuple(1, 'a', 2.5), std::make_tuple(1, 'a', 3.0)); },
     "std::make_tuple(1, 'a', 2.5) == std::make_tuple(1, 'a', 3.0) ((1, 'a', 2.5) vs (1, 'a', 3))"},
    {"Pair", [] { TELUV_CHECK_EQ(std::make_pair(std::string("k"), 1), std::make_pair(std::string("k"), 2)); },
     "std::make_pair(std::string(\"k\"), 1) == std::make_pair(std::string(\"k\"), 2) "
     "((\"k\", 1) vs (\"k\", 2))"},
    {"Ordering", [] { TELUV_CHECK_EQ(1 <=> 2, std::strong_ordering::greater); },
     "1 <=> 2 == std::strong_ordering::greater (less vs greater)"},
    {"UnorderedFloatingPoint", [] { TELUV_CHECK_EQ(std::nan("") <=> 1.0, 0.0 <=> 1.0); },
     "std::nan(\"\") <=> 1.0 == 0.0 <=> 1.0 (unordered vs less)"},
    {"WideText", [] { TELUV_CHECK_EQ(std::u16string(u"ab\u00e9"), u"ab"); },
     "std::u16string(u\"ab\\u00e9\") == u\"ab\" (\"ab\xC3\xA9\" vs \"ab\")"},
    {"EnumNamedByItsHook", [] { TELUV_CHECK_EQ(Shop::Colour::Green, Shop::Colour::Blue); },
     "Shop::Colour::Green == Shop::Colour::Blue (Green (2) vs 3)"},
    {"TypeWithItsOwnText", [] { TELUV_CHECK_EQ(Shop::Price{5}, Shop::Price{6}); },
     "Shop::Price{5} == Shop::Price{6} (5 ct vs 6 ct)"},
    {"Controls", [] { TELUV_CHECK_EQ(std::string("\x1b[2J\u0085"), ""); },
     "std::string(\"\\x1b[2J\\u0085\") == \"\" (\"\\x1B[2J\\u{0085}\" vs \"\")"},
    {"Characters", [] { TELUV_CHECK_EQ('\n', U'\u00e9'); },
     "'\\n' == U'\\u00e9' ('\\n' vs '\xC3\xA9')"},
    {"OptionalOfText", [] { TELUV_CHECK_EQ(std::optional<std::string>("a\tb"), std::nullopt); },
     "std::optional<std::string>(\"a\\tb\") == std::nullopt (\"a\\tb\" vs nullopt)"},
    {"LongTextIsCut", [] { TELUV_CHECK_NE(kAllA.substr(0, 300), std::string(300, 'a')); },
     "kAllA.substr(0, 300) != std::string(300, 'a') (\"" + std::string(256, 'a') +
         "\"... (300 code units) vs \"" + std::string(256, 'a') + "\"... (300 code units))"},
    {"LongTextsShowTheirFirstDifference", [] { TELUV_CHECK_EQ(kLong, kAllA); },
     "kLong == kAllA (first difference at index 5000: ...\"" + std::string(16, 'a') + "b" +
         std::string(15, 'a') + "\"... vs ...\"" + std::string(32, 'a') +
         "\"...; sizes 10000 and 10000)"},
    {"TheWindowKeepsCharactersWhole",
     []
     {
         // Forty two-byte characters; the window's edges fall inside two and move outwards.
         std::string left;
         for (int count = 0; count < 40; ++count)
         {
             left += "\u00e9";
         }
         std::string right = left;
         // Replaces character 20, at bytes 40 and 41, by another of two bytes, so both sizes stay
         // 80. The two characters share their first byte in UTF-8 and differ in the second, hence
         // the expected index 41, in the middle of a character.
         right.replace(40, 2, "\u00fc");
         // A window of 32 bytes with 16 before index 41 would cover bytes 25 to 56, which splits
         // characters 12 and 28. Moved outwards it covers bytes 24 to 57: 34 bytes, or 17 whole
         // characters.
         TELUV_CHECK_EQ(left, right);
     },
     []
     {
         // This lambda is called at once, while the table is built, because the expected text
         // needs a loop. The row above it stays uncalled until its test runs.
         std::string eight;
         for (int count = 0; count < 8; ++count)
         {
             eight += "\u00e9";
         }
         // Each side shows 17 characters: eight before the changed one, the changed one and eight
         // after it. On the left all are alike, so they are written as eight, eight and one.
         return "left == right (first difference at index 41: ...\"" + eight + eight +
                "\u00e9\"... vs ...\"" + eight + "\u00fc" + eight + "\"...; sizes 80 and 80)";
     }()},
    {"LongRangesShowTheirFirstDifference",
     []
     {
         std::vector<int> changed = Counting(100);
         // A value Counting never produces, at a place far from both ends, so the window has two
         // neighbours on each side (38, 39 and 41, 42) and an ellipsis at both ends.
         changed[40] = -1;
         TELUV_CHECK_EQ(Counting(100), changed);
     },
     "Counting(100) == changed (first difference at index 40: {..., 38, 39, 40, 41, 42, ...} vs "
     "{..., 38, 39, -1, 41, 42, ...}; sizes 100 and 100)"},
    {"LongRangesOfDifferentSizes", [] { TELUV_CHECK_EQ(Counting(40), Counting(41)); },
     "Counting(40) == Counting(41) (first difference at index 40: {..., 38, 39} vs "
     "{..., 38, 39, 40}; sizes 40 and 41)"},
};
INSTANTIATE_TEST_SUITE_P(Printing, FailureMessage, ::testing::ValuesIn(kPrinting),
                         [](const auto& info) { return std::string(info.param.name); });

const double kInfinity = std::numeric_limits<double>::infinity();
// Unequal to everything, itself included, and a difference with it is NaN too. That is why both
// NaN rows expect a failure, even the one with an infinite tolerance.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// NEAR takes an absolute tolerance and APPROX a relative one; the double tolerance in the messages
// is 100 times the type's epsilon. The float row differs by about 1e-5 and must pass, so floats
// need a wider one. Differences are left minus right, as 1 - 1.25 gives -0.25. Next to zero a
// relative tolerance allows almost nothing: 1e-20 against 0.0 fails, while the smallest denormal
// against -0.0 must still pass.
const Row kFloating[] = {
    {"NearPasses", [] { TELUV_CHECK_NEAR(0.1 + 0.2, 0.3, 1e-12); }, ""},
    {"NearFails", [] { TELUV_CHECK_NEAR(0.1 + 0.2, 0.3, 1e-20); },
     "0.1 + 0.2 is near 0.3 within 1e-20 (0.30000000000000004 vs 0.3, difference "
     "5.551115123125783e-17)"},
    {"NearWithNaNFails", [] { TELUV_CHECK_NEAR(kNaN, 0.0, kInfinity); },
     "kNaN is near 0.0 within kInfinity (nan vs 0, difference nan)"},
    {"ApproxPasses", [] { TELUV_CHECK_APPROX(0.1 + 0.2, 0.3); }, ""},
    {"ApproxOfLargeValues", [] { TELUV_CHECK_APPROX(1e300 * (1 + 1e-15), 1e300); }, ""},
    {"ApproxAcrossZero",
     [] { TELUV_CHECK_APPROX(std::numeric_limits<double>::denorm_min(), -0.0); }, ""},
    {"ApproxOfInfinities", [] { TELUV_CHECK_APPROX(kInfinity, kInfinity); }, ""},
    {"ApproxOfFloats", [] { TELUV_CHECK_APPROX(1.0f, 1.00001f); }, ""},
    {"ApproxFails", [] { TELUV_CHECK_APPROX(1.0, 1.25); },
     "1.0 is approximately 1.25 (1 vs 1.25, difference -0.25, relative tolerance "
     "2.220446049250313e-14)"},
    {"ApproxOfNaNFails", [] { TELUV_CHECK_APPROX(kNaN, kNaN); },
     "kNaN is approximately kNaN (nan vs nan, difference nan, relative tolerance "
     "2.220446049250313e-14)"},
    {"ApproxOfOppositeInfinitiesFails", [] { TELUV_CHECK_APPROX(kInfinity, -kInfinity); },
     "kInfinity is approximately -kInfinity (inf vs -inf, difference inf, relative tolerance "
     "2.220446049250313e-14)"},
    {"ApproxNearZeroNeedsNear", [] { TELUV_CHECK_APPROX(1e-20, 0.0); },
     "1e-20 is approximately 0.0 (1e-20 vs 0, difference 1e-20, relative tolerance "
     "2.220446049250313e-14)"},
};
INSTANTIATE_TEST_SUITE_P(Floating, FailureMessage, ::testing::ValuesIn(kFloating),
                         [](const auto& info) { return std::string(info.param.name); });

// Unsorted and with a single even number at the end, so that order matters to ElementsAre but not
// to UnorderedElementsAre, and IsEven fits exactly one element.
const std::vector<int> kNumbers{3, 1, 2};

// The message is the expression, the matcher's description and the value once in parentheses.
// Several rows sit on an edge: "b." fits the "bd" inside "abd" but must fail, since Matches needs
// the whole text, and EndsWith gets a suffix longer than the text.
const Row kMatchers[] = {
    {"ContainsText", [] { TELUV_CHECK_THAT(word, Contains("bd")); }, ""},
    {"ContainsTextFails", [] { TELUV_CHECK_THAT(word, Contains("x")); },
     "word contains \"x\" (\"abd\")"},
    {"ContainsElement", [] { TELUV_CHECK_THAT(kNumbers, Contains(4)); },
     "kNumbers contains 4 ({3, 1, 2})"},
    {"ContainsAMatch", [] { TELUV_CHECK_THAT(kNumbers, Contains(IsEven{})); }, ""},
    {"StartsWith", [] { TELUV_CHECK_THAT(word, StartsWith("b")); },
     "word starts with \"b\" (\"abd\")"},
    {"EndsWith", [] { TELUV_CHECK_THAT(word, EndsWith("abcd")); },
     "word ends with \"abcd\" (\"abd\")"},
    {"MatchesTheWholeText", [] { TELUV_CHECK_THAT(word, Matches("b.")); },
     "word matches regex \"b.\" (\"abd\")"},
    {"MatchesPasses", [] { TELUV_CHECK_THAT(word, Matches("a[a-z]+")); }, ""},
    {"ElementsAre", [] { TELUV_CHECK_THAT(kNumbers, ElementsAre(3, IsEven{}, 2)); },
     "kNumbers has elements {3, is even, 2} ({3, 1, 2})"},
    {"ElementsAreCountsThem", [] { TELUV_CHECK_THAT(kNumbers, ElementsAre(3, 1)); },
     "kNumbers has elements {3, 1} ({3, 1, 2})"},
    {"UnorderedPasses", [] { TELUV_CHECK_THAT(kNumbers, UnorderedElementsAre(IsEven{}, 1, 3)); },
     ""},
    // A greedy pairing would give 2 to "is even" and find nothing for 2.
    {"UnorderedPairsEachOnce",
     [] {
         // The pairing that works gives 4 to IsEven and 2 to the plain 2. The parentheses around
         // {2, 4} keep its comma from splitting the macro's arguments, which braces alone would
         // not do.
         TELUV_CHECK_THAT(std::vector<int>({2, 4}), UnorderedElementsAre(IsEven{}, 2));
     },
     ""},
    {"UnorderedFails", [] { TELUV_CHECK_THAT(kNumbers, UnorderedElementsAre(1, 2, 2)); },
     "kNumbers has elements in any order {1, 2, 2} ({3, 1, 2})"},
    {"SizeIs", [] { TELUV_CHECK_THAT(kNumbers, SizeIs(2)); }, "kNumbers has size 2 ({3, 1, 2})"},
    {"SizeIsAMatch", [] { TELUV_CHECK_THAT(word, SizeIs(IsEven{})); },
     "word has a size that is even (\"abd\")"},
    {"AllOf", [] { TELUV_CHECK_THAT(word, AllOf(StartsWith("a"), EndsWith("c"))); },
     "word (starts with \"a\" and ends with \"c\") (\"abd\")"},
    {"AnyOf", [] { TELUV_CHECK_THAT(word, AnyOf(StartsWith("x"), EndsWith("d"))); }, ""},
    {"Not", [] { TELUV_CHECK_THAT(word, Not(Contains("b"))); },
     "word not (contains \"b\") (\"abd\")"},
    {"OwnMatcher", [] { TELUV_CHECK_THAT(three, IsEven{}); }, "three is even (3)"},
};
INSTANTIATE_TEST_SUITE_P(Matchers, FailureMessage, ::testing::ValuesIn(kMatchers),
                         [](const auto& info) { return std::string(info.param.name); });

// A plain text must equal the whole message, so "past" fails where Contains("past") passes. The
// type in the AS form may be a base class: std::logic_error accepts the out_of_range. In the last
// row the inner check's own failure must come out unchanged and not count as the exception that
// was awaited.
const Row kExceptions[] = {
    {"ThrowsPasses", [] { TELUV_CHECK_THROWS(Throwing(1)); }, ""},
    {"ThrowsNothing", [] { TELUV_CHECK_THROWS(Throwing(2)); },
     "Throwing(2) throws (nothing thrown)"},
    {"WithTextPasses", [] { TELUV_CHECK_THROWS_WITH(Throwing(0), "index 7 is past the end"); }, ""},
    {"WithOtherText", [] { TELUV_CHECK_THROWS_WITH(Throwing(0), "index 8 is past the end"); },
     "Throwing(0) throws with the message \"index 8 is past the end\" (threw "
     "std::out_of_range: \"index 7 is past the end\")"},
    {"WithAMatcher", [] { TELUV_CHECK_THROWS_WITH(Throwing(0), StartsWith("key")); },
     "Throwing(0) throws with a message that starts with \"key\" (threw std::out_of_range: "
     "\"index 7 is past the end\")"},
    {"WithFromNoStandardException", [] { TELUV_CHECK_THROWS_WITH(Throwing(1), "7"); },
     "Throwing(1) throws with the message \"7\" (threw int)"},
    {"WithNothingThrown", [] { TELUV_CHECK_THROWS_WITH(Throwing(2), "x"); },
     "Throwing(2) throws with \"x\" (nothing thrown)"},
    {"WithAsPasses",
     [] { TELUV_CHECK_THROWS_WITH_AS(Throwing(0), Contains("past"), std::logic_error); }, ""},
    {"WithAsAnotherType",
     [] { TELUV_CHECK_THROWS_WITH_AS(Throwing(0), Contains("past"), std::invalid_argument); },
     "Throwing(0) throws std::invalid_argument with a message that contains \"past\" (threw "
     "std::out_of_range: \"index 7 is past the end\")"},
    {"WithAsAnotherMessage",
     [] { TELUV_CHECK_THROWS_WITH_AS(Throwing(0), "past", std::out_of_range); },
     "Throwing(0) throws std::out_of_range with the message \"past\" (threw std::out_of_range: "
     "\"index 7 is past the end\")"},
    {"AFailedCheckInsidePassesThrough",
     [] { TELUV_CHECK_THROWS_WITH([] { TELUV_CHECK(three == four); }(), "x"); },
     "three == four (3 vs 4)"},
};
INSTANTIATE_TEST_SUITE_P(Exceptions, FailureMessage, ::testing::ValuesIn(kExceptions),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
