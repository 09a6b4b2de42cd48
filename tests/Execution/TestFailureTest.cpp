/*
 * Checks how a failed check travels as an exception: how its message is put together, which
 * handlers catch it, and that a copy keeps its text. Most message tests go through MessageOf,
 * which throws, catches and hands back the text. The last test covers the separate Exception
 * family, whose texts are read through what().
 */
#include <Teluv/TestFailure.h>

#include "Support/Transcript.h"

#include <gtest/gtest.h>

#include <string>

namespace Teluv
{
namespace
{

using TeluvTesting::Readable;

// Returns the text as a string of its own, since the caught exception is gone once the handler is
// left.
std::u16string MessageOf(const char* message, const char* file, int line, const char* function)
{
    try
    {
        ThrowTestFailure(message, file, line, function);
    }
    catch (const TestFailure& failure)
    {
        return failure.Message();
    }
    // Reached only when the call returns normally; an exception of another type passes through and
    // fails the calling test by itself.
    ADD_FAILURE() << "ThrowTestFailure threw no TestFailure";
    return {};
}

struct MessageCase
{
    const char* message;
    const char* file;
    int line;
    const char* function;
    const char* expected;

    // Makes a failing case print its expected message instead of the raw bytes of the struct.
    friend void PrintTo(const MessageCase& c, std::ostream* os) { *os << '"' << c.expected << '"'; }
};

class ThrowTestFailureMessage : public ::testing::TestWithParam<MessageCase>
{
};

TEST_P(ThrowTestFailureMessage, JoinsTheFieldsWithTheirLabels)
{
    const MessageCase& c = GetParam();
    EXPECT_EQ(Readable(MessageOf(c.message, c.file, c.line, c.function)), c.expected);
}

// The lowest int is written as -2147483647 - 1 because 2147483648 does not fit an int, so negating
// it would give a wider type.
INSTANTIATE_TEST_SUITE_P(
    Cases, ThrowTestFailureMessage,
    ::testing::Values(
        MessageCase{"b != 0", "MathTests", 42, "Div",
                    "b != 0; file: MathTests; line: 42; function: Div"},
        MessageCase{"", "", 0, "", "; file: ; line: 0; function: "},
        MessageCase{"x", "f", -1, "g", "x; file: f; line: -1; function: g"},
        MessageCase{"x", "f", 2147483647, "g", "x; file: f; line: 2147483647; function: g"},
        MessageCase{"x", "f", -2147483647 - 1, "g", "x; file: f; line: -2147483648; function: g"},
        // Copied unchanged, never parsed back.
        MessageCase{"a; file: b", "c", 1, "d", "a; file: b; file: c; line: 1; function: d"},
        // Out of contract, but written as empty texts rather than read.
        MessageCase{nullptr, nullptr, 7, nullptr, "; file: ; line: 7; function: "}));

// Where char is signed, 0xC3 is negative, and widening it directly would give U+FFC3; the expected
// U+00C3 requires going through an unsigned value.
TEST(ThrowTestFailure, EveryByteBecomesOneCodeUnit)
{
    // "é" in UTF-8: two bytes, two code units, not decoded.
    EXPECT_EQ(MessageOf("\xC3\xA9", "\xFF", 1, "\x80"),
              u"\u00C3\u00A9; file: \u00FF; line: 1; function: \u0080");
}

TEST(ThrowTestFailure, ThrowsOnlyATestFailureThatAnExceptionHandlerDoesNotCatch)
{
    bool caughtAsException = false;
    bool caughtAsFailure = false;
    try
    {
        // The inner handler gets the first chance, so the failure reaches the outer one only if
        // TestFailure does not derive from Exception.
        try
        {
            ThrowTestFailure("m", "f", 1, "g");
        }
        catch (const Exception&)
        {
            caughtAsException = true;
        }
    }
    catch (const TestFailure&)
    {
        caughtAsFailure = true;
    }
    EXPECT_FALSE(caughtAsException);
    EXPECT_TRUE(caughtAsFailure);
}

TEST(TestFailure, CopiesKeepTheMessage)
{
    const TestFailure original(u"text");
    const TestFailure copy(original);
    EXPECT_EQ(std::u16string(copy.Message()), u"text");
    // Compares the pointers, not the texts: the copy must hold its own buffer.
    EXPECT_NE(copy.Message(), original.Message());
}

TEST(Exception, WhatReturnsTheMessageAndATestErrorIsAnException)
{
    EXPECT_STREQ(Exception("broken").what(), "broken");
    EXPECT_STREQ(Exception().what(), "");
    const TestError error;
    // Read through the base class, so the text must come from the virtual what().
    const Exception& asException = error;
    EXPECT_STREQ(asException.what(), "TestError");
}

} // namespace
} // namespace Teluv
