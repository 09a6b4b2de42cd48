// A Catch2 suite of the kind public projects write, built unchanged against Catch2 and,
// with SAMPLE_TELUV, against Teluv's compatibility header.
#ifdef SAMPLE_TELUV
#include <Teluv/compat/catch2.h>
#else
#include <catch2/catch.hpp>
#endif

#include "../Library.h"

#include <cstddef>
#include <string>
#include <vector>

using Catch::Matchers::Contains;
using Catch::Matchers::EndsWith;
using Catch::Matchers::Equals;
using Catch::Matchers::StartsWith;
using sample::Stack;

TEST_CASE("Trim removes spaces and tabs", "[text]")
{
    CHECK(sample::Trim("  word\t") == "word");
    CHECK(sample::Trim(" \t ").empty());
    // The two matchers join into one, so a single check covers both ends of "padded" and a failure
    // reports them together.
    CHECK_THAT(sample::Trim(" padded "), StartsWith("pad") && EndsWith("ded"));
}

TEST_CASE("Split keeps empty parts", "[text][split]")
{
    const auto parts = sample::Split("a,,b", ',');
    // REQUIRE ends the case on a wrong count, so parts[1] below is never read from a vector that
    // is too short.
    REQUIRE(parts.size() == 3);
    CHECK(parts[1].empty());
    CHECK_THAT(parts, Equals(std::vector<std::string>{"a", "", "b"}));
    // Any order will do here: the parts come out as x, y and are matched against y, x. The count
    // must still agree.
    CHECK_THAT(sample::Split("x,y", ','), Catch::Matchers::UnorderedEquals(
                                              std::vector<std::string>{"y", "x"}));
    // The element is spelled as a std::string because the matcher takes its type from the
    // argument, and a bare literal would give a character array.
    CHECK_THAT(sample::Split("x,y,z", ','), Catch::Matchers::VectorContains(std::string("z")));
}

TEST_CASE("Upper ignores what is not a letter", "[text]")
{
    CHECK_THAT(sample::Upper("a1-b"), Equals("A1-B"));
    // With case ignored this passes even for text left in lower case; the check above it is the
    // one that sees the letters change.
    CHECK_THAT(sample::Upper("mixed"), Equals("MIXED", Catch::CaseSensitive::No));
    CHECK_FALSE(sample::Upper("x") == "x");
}

// == on two C strings compares their addresses.
TEST_CASE("Interned text keeps its address", "[text]")
{
    const char* first = sample::Intern("key");
    // This text is put together at run time in a buffer of its own, so the addresses can agree
    // only if Intern hands back one stored copy for equal texts.
    const char* second = sample::Intern(std::string("k") + "ey");
    CHECK(first == second);
    CHECK(std::string(first) == "key");
}

TEST_CASE("Null pointers are written in every way")
{
    const char* none = nullptr;
    const char* some = sample::Intern("x");
    CHECK(none == nullptr);
    // Each operand is captured through a template, where a 0 or NULL is no longer a null pointer
    // constant. These spellings compile only if the framework's comparison allows for that, on
    // either side of the operator.
    CHECK(none == NULL);
    CHECK(some != NULL);
    CHECK(none == 0);
    CHECK(NULL == none);
    CHECK(0 != some);
    CHECK_FALSE(none);
}

// The body runs from the top once for each innermost section, twice here: push then pop, and pop
// from empty. Each run has a new stack, so neither path sees the other's values.
TEST_CASE("Stack behaviour", "[stack]")
{
    Stack<int> stack;
    REQUIRE(stack.Empty());

    SECTION("push grows it")
    {
        stack.Push(1);
        CHECK(stack.Size() == 1);

        SECTION("pop shrinks it again")
        {
            CHECK(stack.Pop() == 1);
            CHECK(stack.Empty());
        }
    }
    SECTION("pop from empty throws")
    {
        CHECK_THROWS_AS(stack.Pop(), std::out_of_range);
        // A plain string must equal the whole message, while Contains accepts a part of it. This
        // second Pop also relies on the first one having left the stack empty when it threw.
        CHECK_THROWS_WITH(stack.Pop(), "pop from an empty stack");
        CHECK_THROWS_WITH(stack.Top(), Contains("empty"));
        CHECK_NOTHROW(stack.Size());
    }
}

// The case below derives from this type, so its body uses the stack directly, and the constructor
// fills it anew for each run, with 2 on top of 1.
struct Filled
{
    Filled()
    {
        stack.Push(1);
        stack.Push(2);
    }
    Stack<int> stack;
};

TEST_CASE_METHOD(Filled, "Fixture sees a filled stack", "[stack][fixture]")
{
    CHECK(stack.Size() == 2);
    CHECK(stack.Pop() == 2);
    REQUIRE(stack.Size() == 1);
    CHECK(stack.Top() == 1);
}

// The case is built once for int and once for std::string, with TestType naming the current one.
// TestType() is then 0 or an empty string.
TEMPLATE_TEST_CASE("Stacks of any type", "[stack][template]", int, std::string)
{
    Stack<TestType> stack;
    CHECK(stack.Empty());
    stack.Push(TestType());
    CHECK(stack.Pop() == TestType());
    CHECK(stack.Empty());
}

// GIVEN, WHEN and THEN are sections under other names, so the body runs three times, once for each
// path down to a THEN.
SCENARIO("Clamping values", "[numbers]")
{
    GIVEN("the range 0 to 10")
    {
        WHEN("the value is above it")
        {
            THEN("it becomes the top") { CHECK(sample::Clamp(50, 0, 10) == 10); }
        }
        WHEN("the value is inside it")
        {
            THEN("it is kept") { CHECK(sample::Clamp(3, 0, 10) == 3); }
        }
        AND_WHEN("the value is below it")
        {
            THEN("it becomes the bottom") { CHECK(sample::Clamp(-3, 0, 10) == 0); }
        }
    }
}

TEST_CASE("Mean is approximately right", "[numbers]")
{
    CHECK(sample::Mean({1.0, 2.0}) == Approx(1.5));
    // epsilon is relative: 1e-12 of 0.2 allows an error of about 2e-13, enough for the rounding of
    // tenths that have no exact binary form.
    CHECK(sample::Mean({0.1, 0.2, 0.3}) == Approx(0.2).epsilon(1e-12));
    // margin is absolute: the mean is 2.2, which lies 0.2 from 2.0 and so within 0.5. Approx
    // stands on the left to exercise that order too.
    CHECK(Approx(2.0).margin(0.5) == sample::Mean({2.0, 2.4}));
    CHECK_THAT(sample::Mean({1.0, 2.0}), Catch::Matchers::WithinAbs(1.5, 1e-9));
}

TEST_CASE("Mean is exact to four ULPs", "[numbers]")
{
    CHECK_THAT(sample::Mean({0.5, 0.5}), Catch::Matchers::WithinULP(0.5, 4));
}

// An exception thrown inside a CHECK fails that check; the case goes on.
TEST_CASE("A digit after trimming", "[digits]")
{
    // back() is the '4' only once the tab has been trimmed away.
    CHECK(sample::ParseDigit(sample::Trim("4\t").back()) == 4);
    CHECK(sample::ParseDigit('5') == 5);
}

TEST_CASE("Digits parse", "[digits][generators]")
{
    // as<char>{} fixes the type of the generated values. The whole body runs again for each, and
    // '5' - '0' gives 5 because digit codes are consecutive.
    const auto c = GENERATE(as<char>{}, '0', '5', '9');
    CAPTURE(c);
    REQUIRE(sample::ParseDigit(c) == c - '0');
}

TEST_CASE("Primes by generator", "[numbers][generators]")
{
    const int n = GENERATE(2, 3, 5, 7);
    INFO("n = " << n);
    CHECK(sample::IsPrime(n));
}

TEST_CASE("Composites by range", "[numbers][generators]")
{
    // The end is exclusive and the step is 6, so n is 9, 15, 21 and 27, all odd multiples of 3.
    const int n = GENERATE(range(9, 30, 6));
    CHECK_FALSE(sample::IsPrime(n));
}

TEST_CASE("Generated values meet every section", "[generators]")
{
    // Each value is combined with each section, which makes four runs of the body.
    const int x = GENERATE(1, 2);
    SECTION("positive") { CHECK(x > 0); }
    // For x = 1 the value 20 is in range and kept; for x = 2 the value 40 is cut to 30.
    SECTION("clamped") { CHECK(sample::Clamp(x * 20, 0, 30) == (x == 1 ? 20 : 30)); }
}

TEST_CASE("Digits that are not", "[digits]")
{
    CHECK_THROWS(sample::ParseDigit('x'));
    REQUIRE_THROWS_AS(sample::ParseDigit(' '), std::invalid_argument);
    REQUIRE_THAT(sample::Upper("a1"), Catch::Matchers::Matches("[A-Z][0-9]"));
    CHECK_THAT(sample::Mean({1.0, 3.0}), Catch::Matchers::WithinRel(2.0, 1e-12));
}

TEST_CASE("Static facts", "[static]")
{
    STATIC_REQUIRE(sizeof(char) == 1);
    // Empty text still yields one part, in line with empty parts being kept elsewhere.
    REQUIRE(sample::Split("", ',').size() == 1);
}

// The [.] tag keeps the case out of a default run, and FAIL makes it plain if a runner picks it up
// regardless.
TEST_CASE("Hidden case is not run", "[.]")
{
    FAIL("a hidden case ran");
}

TEST_CASE("Upper of a sharp s is a known gap", "[text][!shouldfail]")
{
    // The tag turns the result round: the case passes only while this check fails. The literal is
    // split before the e because e is a hex digit and would otherwise be read as part of the
    // escape.
    CHECK(sample::Upper("stra\xc3\x9f" "e") == "STRASSE");
}

TEST_CASE("A full stop. in the name", "[names]")
{
    WARN("names keep their text");
    SUCCEED("nothing to check");
    CHECK(sample::Clamp(1, 0, 2) == 1);
}
