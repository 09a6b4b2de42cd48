// A doctest suite of the kind public projects write, built unchanged against doctest and,
// with SAMPLE_TELUV, against Teluv's compatibility header.
#ifdef SAMPLE_TELUV
#include <Teluv/compat/doctest.h>
#else
#include <doctest/doctest.h>
#endif

#include "../Library.h"

#include <cstddef>
#include <string>
#include <vector>

using sample::Stack;

TEST_SUITE("text")
{
    TEST_CASE("trim removes spaces and tabs")
    {
        CHECK(sample::Trim("  word\t") == "word");
        CHECK_EQ(sample::Trim(" \t "), "");
        // The message is streamed together from its parts and goes with the check if it fails.
        CHECK_MESSAGE(sample::Trim("x").size() == 1, "trimmed " << "x");
    }

    TEST_CASE("split keeps empty parts")
    {
        const auto parts = sample::Split("a,,b", ',');
        // The case ends here on a wrong count, which protects the index on the next line.
        REQUIRE(parts.size() == 3);
        CHECK(parts[1].empty());
        CHECK(parts == std::vector<std::string>{"a", "", "b"});
    }

    // == on two C strings compares their addresses.
    TEST_CASE("interned text keeps its address")
    {
        const char* first = sample::Intern("key");
        // Building the key at run time gives it a different buffer from the literal, so equal
        // addresses show that Intern keeps one copy for equal texts.
        const char* second = sample::Intern(std::string("k") + "ey");
        CHECK(first == second);
        CHECK_NE(std::string(first), "other");
    }

    // Decorators are attached to the name with *. This one makes the case pass only while its
    // check fails, so it must be removed once Upper gives the expected text.
    TEST_CASE("upper of a sharp s is a known gap" * doctest::should_fail())
    {
        // The literal is in two pieces because a hex escape takes in every hex digit after it, and
        // e is one.
        CHECK(sample::Upper("stra\xc3\x9f" "e") == "STRASSE");
    }
}

TEST_CASE("Null pointers are written in every way")
{
    const char* none = nullptr;
    const char* some = sample::Intern("x");
    CHECK(none == nullptr);
    CHECK(none == NULL);
    CHECK(some != NULL);
    CHECK(none == 0);
    CHECK_FALSE(none);
}

// This form has no braces: the cases from here to TEST_SUITE_END belong to "stack", so the two
// macros must stay paired.
TEST_SUITE_BEGIN("stack");

// The body starts again for each path through the subcases, with a new empty stack: one run pushes
// and then pops, the other pops from empty.
TEST_CASE("push and pop")
{
    Stack<int> stack;
    REQUIRE(stack.Empty());

    SUBCASE("push grows it")
    {
        stack.Push(1);
        CHECK_EQ(stack.Size(), 1u);
        SUBCASE("pop shrinks it again")
        {
            CHECK_EQ(stack.Pop(), 1);
            CHECK_UNARY(stack.Empty());
        }
    }
    SUBCASE("pop from empty throws")
    {
        CHECK_THROWS_AS(stack.Pop(), std::out_of_range);
        CHECK_THROWS_WITH(stack.Pop(), "pop from an empty stack");
        // Both the full text and the type are checked. Top has a message of its own, distinct from
        // the one Pop gives.
        CHECK_THROWS_WITH_AS(stack.Top(), "top of an empty stack", std::out_of_range);
        CHECK_NOTHROW(stack.Size());
    }
}

struct Filled
{
    Filled()
    {
        stack.Push(1);
        stack.Push(2);
    }
    Stack<int> stack;
};

// The case derives from Filled, so each run starts with 2 on top of 1. Popping 2 has to leave 1
// for Top.
TEST_CASE_FIXTURE(Filled, "fixture sees a filled stack")
{
    CHECK(stack.Size() == 2);
    CHECK(stack.Pop() == 2);
    REQUIRE(stack.Size() == 1);
    CHECK(stack.Top() == 1);
}

// One case is made for each listed type, with T() as 0 or 0.0.
TEST_CASE_TEMPLATE("stacks of any type", T, int, double)
{
    Stack<T> stack;
    stack.Push(T());
    CHECK(stack.Pop() == T());
    CHECK(stack.Empty());
}

TEST_SUITE_END();

// The decorator places the case in the "numbers" suite without an enclosing block.
TEST_CASE("clamp" * doctest::test_suite("numbers"))
{
    CHECK_GE(sample::Clamp(-3, 0, 10), 0);
    CHECK_LE(sample::Clamp(50, 0, 10), 10);
    CHECK_EQ(sample::Clamp(50, 0, 10), 10);
}

TEST_CASE("mean is approximately right" * doctest::test_suite("numbers"))
{
    CHECK(sample::Mean({1.0, 2.0}) == doctest::Approx(1.5));
    // Tenths have no exact binary form, so the mean can miss 0.2 in its last bits. The tolerance
    // absorbs that and little more.
    CHECK(sample::Mean({0.1, 0.2, 0.3}) == doctest::Approx(0.2).epsilon(1e-12));
}

// An exception thrown inside a CHECK fails that check; the case goes on.
TEST_CASE("a digit after trimming")
{
    CHECK(sample::ParseDigit(sample::Trim("4\t").back()) == 4);
    CHECK(sample::ParseDigit('5') == 5);
}

// REQUIRE ends the case: the checks after it do not run.
TEST_CASE("composites are not prime")
{
    // The loop stays within one run of the case, unlike a generator, so a failure at 9 leaves 15
    // and 21 untried. INFO and CAPTURE last for one pass and name the n that failed.
    for (const int n : {9, 15, 21})
    {
        INFO("n = " << n);
        CAPTURE(n);
        REQUIRE_FALSE(sample::IsPrime(n));
    }
    // The numbers above are all multiples of 3; 25 is 5 times 5, so a test that divides by 2 and 3
    // alone would take it for a prime.
    CHECK_UNARY_FALSE(sample::IsPrime(25));
}

TEST_CASE("primes")
{
    for (const int n : {2, 3, 5, 7})
    {
        CHECK_UNARY(sample::IsPrime(n));
    }
    // WARN evaluates a condition here but never fails the case. 4 is not prime, so a warning is
    // reported and the run still passes.
    WARN(sample::IsPrime(4));
    MESSAGE("warnings fail nothing");
}

TEST_CASE("digits that are not" * doctest::test_suite("numbers") * doctest::description("x"))
{
    CHECK_THROWS(sample::ParseDigit('x'));
    REQUIRE_THROWS_AS(sample::ParseDigit(' '), std::invalid_argument);
    REQUIRE_EQ(sample::ParseDigit('8'), 8);
    CHECK_LT(sample::Clamp(-1, 0, 9), 1);
}

// The body runs three times: once for the value above, and twice for the value below, as THEN and
// AND_THEN are sibling subcases there.
SCENARIO("clamping from both sides")
{
    GIVEN("the range 0 to 10")
    {
        WHEN("the value is above it")
        {
            THEN("it becomes the top") { CHECK(sample::Clamp(11, 0, 10) == 10); }
        }
        AND_WHEN("the value is below it")
        {
            THEN("it becomes the bottom") { CHECK(sample::Clamp(-1, 0, 10) == 0); }
            // 10 equals the upper bound, which belongs to the range, so it comes back unchanged.
            AND_THEN("the top is untouched") { CHECK(sample::Clamp(10, 0, 10) == 10); }
        }
    }
}

// A skipped case is compiled but left out of a normal run; FAIL shows if it is run after all.
TEST_CASE("not ready yet" * doctest::skip())
{
    FAIL("a skipped case ran");
}

TEST_CASE("version 1.2 of the name")
{
    CHECK(sample::Split("1.2", '.').size() == 2);
}
