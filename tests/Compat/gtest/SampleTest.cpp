// A GoogleTest suite of the kind public projects write, built unchanged against GoogleTest
// and, with SAMPLE_TELUV, against Teluv's compatibility header.
#ifdef SAMPLE_TELUV
#include <Teluv/compat/gtest.h>
#else
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#endif

#include "../Library.h"

#include <csignal>
#include <cstddef>
#include <string>
#include <tuple>
#include <vector>

using sample::Stack;

TEST(Text, TrimRemovesSpacesAndTabs)
{
    EXPECT_EQ(sample::Trim("  word\t"), "word");
    EXPECT_EQ(sample::Trim(" \t "), "");
}

TEST(Text, UpperEveryLetter)
{
    const std::string words[] = {"abc", "a1b2", "ALREADY"};
    // The bound must follow the number of words above. The index goes into the message because the
    // line alone would not tell which word failed.
    for (std::size_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ(sample::Upper(words[i]).size(), words[i].size()) << "word " << i;
    }
    // The comparison ignores case, so it checks the letters and not the change to capitals. The
    // temporary string lives until the comparison is over.
    EXPECT_STRCASEEQ(sample::Upper("MiXeD").c_str(), "mixed");
}

// EXPECT_EQ on two C strings compares addresses: interned text keeps its identity.
TEST(Text, InternedTextKeepsItsAddress)
{
    const char* first = sample::Intern("key");
    const char* second = sample::Intern(std::string("k") + "ey");
    EXPECT_EQ(first, second);
    EXPECT_STREQ(first, "key");
}

TEST(Text, NullPointersAreWrittenInEveryWay)
{
    const char* none = nullptr;
    const char* some = sample::Intern("x");
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(NULL, none);
    EXPECT_NE(nullptr, some);
    // The comparison is written out so that the compiler still sees a literal 0. Passed to
    // EXPECT_EQ as an operand, it would be taken as an int.
    EXPECT_TRUE(none == 0);
}

TEST(Text, EqualTextInTwoBuffersIsTwoAddresses)
{
    // These are arrays, not pointers to literals. Equal literals may share one address, but two
    // arrays are separate objects, which is what EXPECT_NE relies on.
    const char one[] = "same";
    const char two[] = "same";
    const char* a = one;
    const char* b = two;
    EXPECT_NE(a, b);
    EXPECT_STREQ(a, b);
    EXPECT_STRNE(a, "other");
}

// Each test gets a new object whose SetUp leaves 2 on top of 1, while the static counter is shared
// by the whole suite.
class StackTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { ++sSuiteSetUps; }
    // Setting the counter back to zero lets a repeated run in the same process count 1 again.
    static void TearDownTestSuite() { sSuiteSetUps = 0; }

    void SetUp() override
    {
        stack.Push(1);
        stack.Push(2);
    }
    // This runs after each test, also after one that an ASSERT cut short. Tests of this fixture
    // may take values off but must not leave more than the two it began with.
    void TearDown() override { EXPECT_LE(stack.Size(), 2u); }

    Stack<int> stack;
    static int sSuiteSetUps;
};

int StackTest::sSuiteSetUps = 0;

TEST_F(StackTest, PopReturnsTheLastPushed)
{
    ASSERT_EQ(stack.Pop(), 2);
    EXPECT_EQ(stack.Size(), 1u);
}

TEST_F(StackTest, SuiteIsSetUpOnce)
{
    // The count stays at 1 whichever tests ran before, as the suite's set-up comes once ahead of
    // its first test and not before each one.
    EXPECT_EQ(sSuiteSetUps, 1);
}

TEST_F(StackTest, PopFromEmptyThrows)
{
    // These two calls remove what SetUp pushed, so the next Pop meets an empty stack.
    stack.Pop();
    stack.Pop();
    EXPECT_THROW(stack.Pop(), std::out_of_range);
    EXPECT_ANY_THROW(stack.Top());
}

// The DISABLED_ prefix keeps the test compiled but out of a normal run.
TEST_F(StackTest, DISABLED_NotReadyYet)
{
    FAIL() << "a disabled test ran";
}

TEST(StackAsserts, AssertEndsTheTest)
{
    Stack<int> stack;
    ASSERT_TRUE(stack.Empty());
    stack.Push(1);
    ASSERT_EQ(stack.Pop(), 1);
    ASSERT_TRUE(stack.Empty()) << "after one pop";
}

// GoogleTest takes a condition as written, an assignment too.
TEST(StackAsserts, AssignmentAsACondition)
{
    Stack<int> stack;
    stack.Push(4);
    int top = 0;
    // The value of the assignment is the condition: 4 counts as true, and the 0 assigned further
    // down as false. Checking top afterwards shows that the assignment really took place.
    EXPECT_TRUE(top = stack.Pop());
    EXPECT_EQ(top, 4);
    EXPECT_FALSE(top = 0);
}

TEST(Numbers, MeanIsExactToFourUlps)
{
    // Equality here allows four representable steps either way, which covers the rounding in
    // summing tenths and dividing by 3.
    EXPECT_DOUBLE_EQ(sample::Mean({0.1, 0.2, 0.3}), 0.2);
    EXPECT_FLOAT_EQ(0.1f * 3.0f, 0.3f);
}

TEST(Numbers, MeanIsNear)
{
    EXPECT_NEAR(sample::Mean({1.0, 2.0}), 1.5, 1e-9);
}

TEST(Digits, ParseEachDigit)
{
    for (const char c : std::string("0123456789"))
    {
        // The trace adds the current character to any failure in this pass and is dropped at the
        // end of it.
        SCOPED_TRACE(c);
        EXPECT_EQ(sample::ParseDigit(c), c - '0');
    }
    EXPECT_THROW(sample::ParseDigit('x'), std::invalid_argument);
    EXPECT_NO_THROW(sample::ParseDigit('7'));
}

// An exception that escapes the body fails the test.
TEST(Digits, SumOfATrimmedNumber)
{
    int sum = 0;
    for (const char c : sample::Trim("12\t"))
    {
        // The digits are added one by one, 1 + 2 = 3, so the number twelve itself is never formed.
        sum += sample::ParseDigit(c);
    }
    EXPECT_EQ(sum, 3);
}

TEST(Matchers, TextAndRanges)
{
    using ::testing::AllOf;
    using ::testing::ElementsAre;
    using ::testing::Gt;
    using ::testing::HasSubstr;
    using ::testing::Lt;
    EXPECT_THAT(sample::Trim("  padded "), ::testing::StartsWith("pad"));
    EXPECT_THAT(std::string("hello world"), HasSubstr("lo w"));
    // ElementsAre fixes both the count and the order, so the empty middle part must be there.
    // UnorderedElementsAre below fixes only the count and the contents.
    EXPECT_THAT(sample::Split("a,,b", ','), ElementsAre("a", "", "b"));
    EXPECT_THAT(sample::Split("1,2,3", ','), ::testing::SizeIs(3));
    EXPECT_THAT(sample::Split("b,a", ','), ::testing::UnorderedElementsAre("a", "b"));
    EXPECT_THAT(5, AllOf(Gt(1), Lt(10)));
    // The pattern must match the whole text, not just a part of it.
    EXPECT_THAT(std::string("abc123"), ::testing::MatchesRegex("[a-z]+[0-9]+"));
}

TEST(Matchers, TrimmedTabsAreGone)
{
    EXPECT_THAT(sample::Trim("x\t"), ::testing::Not(::testing::EndsWith("\t")));
}

TEST(Platform, SkipsWhereUnsupported)
{
    // The macro returns from the body, so the FAIL below it is not reached and the test counts as
    // skipped.
    GTEST_SKIP() << "not on this platform";
    FAIL() << "not reached";
}

// GoogleTest runs suites whose names end in DeathTest ahead of the others, before other tests can
// start threads that would disturb the child process.
TEST(FatalDeathTest, FatalPrintsItsMessage)
{
    // The statement runs in a child process, so the test program survives it. The child has to
    // die, and its error output has to contain a match for the pattern.
    EXPECT_DEATH(sample::Fatal("disk full"), "fatal: disk full");
}

TEST(FatalDeathTest, FatalIsAnAbort)
{
    // The predicate narrows how the child may end: it must be killed by SIGABRT, and an ordinary
    // exit with a failure status would not do.
    EXPECT_EXIT(sample::Fatal("x"), ::testing::KilledBySignal(SIGABRT), "fatal");
}

TEST(FatalDeathTest, QuitExitsWithItsStatus)
{
    ASSERT_EXIT(sample::Quit(3), ::testing::ExitedWithCode(3), "");
}

// ---- Parameterised ------------------------------------------------------------------------

class ClampTest : public ::testing::TestWithParam<std::tuple<int, int>>
{
};

TEST_P(ClampTest, StaysInRange)
{
    const int value = std::get<0>(GetParam());
    const int high = std::get<1>(GetParam());
    const int clamped = sample::Clamp(value, 0, high);
    EXPECT_GE(clamped, 0);
    EXPECT_LE(clamped, high);
    // The expected value is worked out apart from Clamp. With high at 10, -5 gives 0, 3 stays 3
    // and 50 gives 10.
    EXPECT_EQ(clamped, value < 0 ? 0 : value > high ? high : value) << value << " in 0.." << high;
}

// Combine pairs each value with each upper bound: three times two makes six tests.
INSTANTIATE_TEST_SUITE_P(Grid, ClampTest,
                         ::testing::Combine(::testing::Values(-5, 3, 50), ::testing::Values(10, 20)));

class PrimeTest : public ::testing::TestWithParam<int>
{
};

TEST_P(PrimeTest, IsPrime)
{
    EXPECT_TRUE(sample::IsPrime(GetParam())) << GetParam();
}

INSTANTIATE_TEST_SUITE_P(Small, PrimeTest, ::testing::Values(2, 3, 5, 7, 11));

class CompositeTest : public ::testing::TestWithParam<int>
{
};

TEST_P(CompositeTest, IsNotPrime)
{
    EXPECT_FALSE(sample::IsPrime(GetParam()));
}

// The end is exclusive, so the values are 9, 15 and 21. The function names them n9, n15 and n21;
// such names must be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Odd, CompositeTest, ::testing::Range(9, 27, 6),
                         [](const ::testing::TestParamInfo<int>& info)
                         { return "n" + std::to_string(info.param); });

const std::vector<std::string> kWords = {"a", "bc", "def"};

class WordTest : public ::testing::TestWithParam<std::string>
{
};

TEST_P(WordTest, UpperKeepsLength)
{
    EXPECT_EQ(sample::Upper(GetParam()).size(), GetParam().size());
}

TEST_P(WordTest, SplitOfAWordIsTheWord)
{
    // None of the words holds a comma, so Split must return the word itself as its single part.
    EXPECT_THAT(sample::Split(GetParam(), ','), ::testing::ElementsAre(GetParam()));
}

// With no prefix given, the test names start at the suite, as in WordTest.UpperKeepsLength/0.
INSTANTIATE_TEST_SUITE_P(, WordTest, ::testing::ValuesIn(kWords));

class FlagTest : public ::testing::TestWithParam<bool>
{
};

TEST_P(FlagTest, Negation)
{
    EXPECT_NE(GetParam(), !GetParam());
}

INSTANTIATE_TEST_SUITE_P(Both, FlagTest, ::testing::Bool());

// ---- Typed ------------------------------------------------------------------------------

template <class T>
class TypedStack : public ::testing::Test
{
protected:
    Stack<T> stack;
};

using StackTypes = ::testing::Types<int, double, std::string>;
// Every typed test of the suite is built once for each type in the list, so a new type there
// multiplies the tests.
TYPED_TEST_SUITE(TypedStack, StackTypes);

TYPED_TEST(TypedStack, StartsEmpty)
{
    // The fixture is a template base that depends on the type, so its members are found only
    // through this->.
    EXPECT_TRUE(this->stack.Empty());
    EXPECT_EQ(this->stack.Size(), 0u);
}

TYPED_TEST(TypedStack, PushThenPopLeavesItEmpty)
{
    this->stack.Push(TypeParam());
    EXPECT_EQ(this->stack.Pop(), TypeParam());
    EXPECT_TRUE(this->stack.Empty());
}

// ---- The older spellings ------------------------------------------------------------------

class LegacyFixture : public ::testing::Test
{
protected:
    // This is the older name of SetUpTestSuite. It fills the shared words once, before the first
    // test of the suite, and its counterpart empties them after the last.
    static void SetUpTestCase() { sWords = sample::Split("x,y", ','); }
    static void TearDownTestCase() { sWords.clear(); }
    static std::vector<std::string> sWords;
};

std::vector<std::string> LegacyFixture::sWords;

TEST_F(LegacyFixture, SetUpTestCaseRanFirst)
{
    ASSERT_EQ(sWords.size(), 2u);
    // EXPECT_PRED2 prints both arguments when the predicate fails. The ASSERT before it makes sure
    // that both elements exist.
    EXPECT_PRED2([](const std::string& a, const std::string& b) { return a < b; }, sWords[0],
                 sWords[1]);
}

// A second instantiation adds to the first: the tests of PrimeTest also run for 13 and 17, under
// the prefix Legacy.
INSTANTIATE_TEST_CASE_P(Legacy, PrimeTest, ::testing::ValuesIn({13, 17}));

template <class T>
class LegacyTyped : public ::testing::Test
{
};

TYPED_TEST_CASE(LegacyTyped, StackTypes);

TYPED_TEST(LegacyTyped, ClampedSizeIsInRange)
{
    Stack<TypeParam> stack;
    stack.Push(TypeParam());
    // The range holds only 0, so the size of 1 is brought down to 0 for every type.
    EXPECT_EQ(sample::Clamp(static_cast<int>(stack.Size()), 0, 0), 0);
}

// ---- Fatal failures in helpers --------------------------------------------------------

void ExpectTrimmed(const std::string& text, const std::string& trimmed)
{
    // A failed ASSERT returns from this helper alone and its caller goes on. That bare return is
    // also why the helper must be void.
    ASSERT_FALSE(text.empty());
    ASSERT_EQ(sample::Trim(text), trimmed);
}

TEST(Helpers, NoFatalFailureInAHelper)
{
    // The macro checks for fatal failures raised inside the statement and, if there were any,
    // returns from the test as well.
    ASSERT_NO_FATAL_FAILURE(ExpectTrimmed(" a", "a"));
    EXPECT_FALSE(HasFatalFailure());
}

// With the faults, the helper's ASSERT fails: EXPECT_NO_FATAL_FAILURE records it, the test
// goes on and sees it.
TEST(Helpers, AFatalFailureInAHelperIsSeen)
{
    EXPECT_NO_FATAL_FAILURE(ExpectTrimmed("x\t", "x"));
    // Without the faults both sides are false: the tab is trimmed, the helper passes and nothing
    // fatal is recorded.
    EXPECT_EQ(HasFatalFailure(), sample::kFaults);
}
