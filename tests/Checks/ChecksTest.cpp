// The check macros as a client module uses them: the module's cases pass and fail every
// kind of check, and the transcripts of their runs are compared as a whole.
#include "Checks/ModuleFixture.h"

#include <Teluv/UnitTesting.h>
#include <kestova/utility/StringConversion.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

// Each test of this fixture gives Run the name of a suite or case and compares the whole
// transcript with an Expected text, so blank lines, the order of cases and the counts in the
// summary all matter. In that text <ticks> stands for the elapsed time, and a marker such as
// <at:eq> stands where a failure message names the file and line of its check. Adding, renaming or
// reordering a case under one of these names therefore changes the transcript of its test.
class CheckMessages : public TeluvChecksTesting::ModuleTest
{
protected:
    // The module and the source path are fixed here, so the tests differ only in the name they run
    // and the text they expect.
    CheckMessages() : ModuleTest(TELUV_CHECKS_MESSAGES_MODULE, "modules/CheckMessagesModule.cpp") {}
};

// A comparison is taken apart into its operands, so 1 + 1 == 3 also reports (2 vs 3), while a
// plain bool such as std::is_same_v<int, long> has only its expression to show. The preprocessor
// does not treat angle brackets as grouping, so the comma in that expression splits it into two
// macro arguments, and the macro has to put them together again.
TEST_F(CheckMessages, ABooleanCheckShowsItsExpressionAndTheOperandsOfAComparison)
{
    // The raw string starts right after its parenthesis, because a line break there would become
    // part of the expected text. The rule under the title is as long as the title, here 28
    // characters, so it changes with the name that is run.
    EXPECT_EQ(Run(u"Checks.Bool"), Expected(R"(Running tests (Checks.Bool):
----------------------------
Running: Checks.Bool.Passes
Elapsed Time: <ticks> clock ticks.

Running: Checks.Bool.Fails
Elapsed Time: <ticks> clock ticks.
1 + 1 == 3 (2 vs 3); <at:bool>; function: Fails

Running: Checks.Bool.TemplateArgumentsNeedNoParentheses
Elapsed Time: <ticks> clock ticks.
std::is_same_v<int, long>; <at:bool-commas>; function: TemplateArgumentsNeedNoParentheses


Test Summary:
    3 test(s) were run.
    2 test(s) failed.
    Failed tests:
        root.Checks.Bool.Fails
        root.Checks.Bool.TemplateArgumentsNeedNoParentheses
)"));
}

// Passing cases leave only their name and time, so 3 of the 10 cases have no message and 7 are
// listed as failed. The strict operators are tried on equal values, 2 < 2 and 2 > 2, where
// confusing them with <= or >= would make the check pass. With the built-in conversion -1 would
// become the largest unsigned value, and -1 > 0u would hold.
TEST_F(CheckMessages, ComparisonsShowTheirExpressionAndBothValues)
{
    // Integers of mixed signedness compare by value, so -1 > 0u fails.
    EXPECT_EQ(Run(u"Checks.Compare"), Expected(R"(Running tests (Checks.Compare):
-------------------------------
Running: Checks.Compare.EqualPasses
Elapsed Time: <ticks> clock ticks.

Running: Checks.Compare.EqualFails
Elapsed Time: <ticks> clock ticks.
2 + 2 == 5 (4 vs 5); <at:eq>; function: EqualFails

Running: Checks.Compare.NotEqualPasses
Elapsed Time: <ticks> clock ticks.

Running: Checks.Compare.NotEqualFails
Elapsed Time: <ticks> clock ticks.
2 + 2 != 4 (4 vs 4); <at:ne>; function: NotEqualFails

Running: Checks.Compare.OrderPasses
Elapsed Time: <ticks> clock ticks.

Running: Checks.Compare.LessFails
Elapsed Time: <ticks> clock ticks.
2 < 2 (2 vs 2); <at:lt>; function: LessFails

Running: Checks.Compare.LessEqualFails
Elapsed Time: <ticks> clock ticks.
3 <= 2 (3 vs 2); <at:le>; function: LessEqualFails

Running: Checks.Compare.GreaterFails
Elapsed Time: <ticks> clock ticks.
2 > 2 (2 vs 2); <at:gt>; function: GreaterFails

Running: Checks.Compare.GreaterEqualFails
Elapsed Time: <ticks> clock ticks.
2 >= 3 (2 vs 3); <at:ge>; function: GreaterEqualFails

Running: Checks.Compare.MixedSignsCompareByValue
Elapsed Time: <ticks> clock ticks.
-1 > 0u (-1 vs 0); <at:mixed-signs>; function: MixedSignsCompareByValue


Test Summary:
    10 test(s) were run.
    7 test(s) failed.
    Failed tests:
        root.Checks.Compare.EqualFails
        root.Checks.Compare.NotEqualFails
        root.Checks.Compare.LessFails
        root.Checks.Compare.LessEqualFails
        root.Checks.Compare.GreaterFails
        root.Checks.Compare.GreaterEqualFails
        root.Checks.Compare.MixedSignsCompareByValue
)"));
}

TEST_F(CheckMessages, OperandsAreWrittenAccordingToTheirType)
{
    // Text in quotes with escapes, UTF-16 as UTF-8, small integers as numbers, floating-point
    // values in their shortest exact form, enumerations by value, ranges and pairs element by
    // element, other types through operator<<, or a plain note when they have none.
    EXPECT_EQ(Run(u"Checks.Values"), Expected(R"(Running tests (Checks.Values):
------------------------------
Running: Checks.Values.Strings
Elapsed Time: <ticks> clock ticks.
text == "other" ("tab\there \"quoted\"\n" vs "other"); <at:strings>; function: Strings

Running: Checks.Values.InvalidUTF8
Elapsed Time: <ticks> clock ticks.
std::string("\xC3\x28 \x01") == "" ("\xC3( \x01" vs ""); <at:invalid-utf8>; function: InvalidUTF8

Running: Checks.Values.UTF16
Elapsed Time: <ticks> clock ticks.
name == u"\xD800" ("Grüße 😀" vs "\u{D800}"); <at:utf16>; function: UTF16

Running: Checks.Values.Characters
Elapsed Time: <ticks> clock ticks.
'a' == '\'' ('a' vs '\''); <at:chars>; function: Characters

Running: Checks.Values.SmallIntegersAreNumbers
Elapsed Time: <ticks> clock ticks.
byte == 66 (65 vs 66); <at:bytes>; function: SmallIntegersAreNumbers

Running: Checks.Values.Bools
Elapsed Time: <ticks> clock ticks.
1 > 2 == true (false vs true); <at:bools>; function: Bools

Running: Checks.Values.FloatingPoint
Elapsed Time: <ticks> clock ticks.
0.1 + 0.2 == 0.3 (0.30000000000000004 vs 0.3); <at:floating>; function: FloatingPoint

Running: Checks.Values.Enumerations
Elapsed Time: <ticks> clock ticks.
Colour::Red == Colour::Green (1 vs 2); <at:enums>; function: Enumerations

Running: Checks.Values.NullPointers
Elapsed Time: <ticks> clock ticks.
pointer != nullptr (nullptr vs nullptr); <at:null>; function: NullPointers

Running: Checks.Values.Containers
Elapsed Time: <ticks> clock ticks.
numbers == (std::vector<int>{1, 2}) ({1, 2, 3} vs {1, 2}); <at:vector>; function: Containers

Running: Checks.Values.Maps
Elapsed Time: <ticks> clock ticks.
counts == (std::map<std::string, int>{}) ({("a", 1), ("b", 2)} vs {}); <at:map>; function: Maps

Running: Checks.Values.StreamableTypes
Elapsed Time: <ticks> clock ticks.
Money{250} == Money{199} (2.50 EUR vs 1.99 EUR); <at:streamable>; function: StreamableTypes

Running: Checks.Values.NotPrintable
Elapsed Time: <ticks> clock ticks.
Opaque{1} == Opaque{2} (values not printable); <at:opaque>; function: NotPrintable

Running: Checks.Values.OneSideNotPrintable
Elapsed Time: <ticks> clock ticks.
Opaque{1} == 2 (value not printable vs 2); <at:opaque-one>; function: OneSideNotPrintable


Test Summary:
    14 test(s) were run.
    14 test(s) failed.
    Failed tests:
        root.Checks.Values.Strings
        root.Checks.Values.InvalidUTF8
        root.Checks.Values.UTF16
        root.Checks.Values.Characters
        root.Checks.Values.SmallIntegersAreNumbers
        root.Checks.Values.Bools
        root.Checks.Values.FloatingPoint
        root.Checks.Values.Enumerations
        root.Checks.Values.NullPointers
        root.Checks.Values.Containers
        root.Checks.Values.Maps
        root.Checks.Values.StreamableTypes
        root.Checks.Values.NotPrintable
        root.Checks.Values.OneSideNotPrintable
)"));
}

// The built-in == on two character pointers compares addresses, so equal text in different arrays
// would fail without special treatment. A null pointer has no text to read: it differs from the
// empty string and is written as nullptr without quotes.
TEST_F(CheckMessages, TwoCStringsCompareAsText)
{
    EXPECT_EQ(Run(u"Checks.CStrings"), Expected(R"(Running tests (Checks.CStrings):
--------------------------------
Running: Checks.CStrings.EqualTextInDifferentArraysPasses
Elapsed Time: <ticks> clock ticks.

Running: Checks.CStrings.DifferentTextFails
Elapsed Time: <ticks> clock ticks.
pointer == "sane" ("same" vs "sane"); <at:cstring>; function: DifferentTextFails

Running: Checks.CStrings.NullIsNoText
Elapsed Time: <ticks> clock ticks.
none == "" (nullptr vs ""); <at:cstring-null>; function: NullIsNoText


Test Summary:
    3 test(s) were run.
    2 test(s) failed.
    Failed tests:
        root.Checks.CStrings.DifferentTextFails
        root.Checks.CStrings.NullIsNoText
)"));
}

// The increments make a second evaluation visible. The failing check reports 1 vs 11; if the
// operands were evaluated again to write the message, it would show 2 vs 12.
TEST_F(CheckMessages, EveryOperandIsEvaluatedOnce)
{
    EXPECT_EQ(Run(u"Checks.Evaluation"), Expected(R"(Running tests (Checks.Evaluation):
----------------------------------
Running: Checks.Evaluation.OnceWhenPassing
Elapsed Time: <ticks> clock ticks.

Running: Checks.Evaluation.OnceWhenFailing
Elapsed Time: <ticks> clock ticks.
++left == ++right (1 vs 11); <at:once>; function: OnceWhenFailing


Test Summary:
    2 test(s) were run.
    1 test(s) failed.
    Failed tests:
        root.Checks.Evaluation.OnceWhenFailing
)"));
}

// std::out_of_range and std::invalid_argument are siblings under std::logic_error, so one does not
// satisfy a check for the other. The message adds the exception's text when it is a standard
// exception, and only the type for an int. The failure raised in CheckedHalf keeps its own
// expression, place and function instead of being reported as a wrong type, unless the check asks
// for the failure type itself.
TEST_F(CheckMessages, ThrowsAsWantsTheTypeOrOneDerivedFromIt)
{
    // A failed check inside the expression is reported as itself.
    EXPECT_EQ(Run(u"Checks.ThrowsAs"), Expected(R"(Running tests (Checks.ThrowsAs):
--------------------------------
Running: Checks.ThrowsAs.TheTypePasses
Elapsed Time: <ticks> clock ticks.

Running: Checks.ThrowsAs.ADerivedTypePasses
Elapsed Time: <ticks> clock ticks.

Running: Checks.ThrowsAs.AnotherStandardTypeFails
Elapsed Time: <ticks> clock ticks.
Parse("huge") throws std::invalid_argument (threw std::out_of_range: "too large"); <at:throws-other>; function: AnotherStandardTypeFails

Running: Checks.ThrowsAs.AnotherTypeFails
Elapsed Time: <ticks> clock ticks.
Parse("odd") throws std::exception (threw int); <at:throws-int>; function: AnotherTypeFails

Running: Checks.ThrowsAs.NothingThrownFails
Elapsed Time: <ticks> clock ticks.
Parse("fine") throws std::invalid_argument (nothing thrown); <at:throws-nothing>; function: NothingThrownFails

Running: Checks.ThrowsAs.AFailedCheckInsidePassesThrough
Elapsed Time: <ticks> clock ticks.
value % 2 == 0 (1 vs 0); <at:helper>; function: CheckedHalf

Running: Checks.ThrowsAs.AFailedCheckIsCaughtWhenAskedFor
Elapsed Time: <ticks> clock ticks.


Test Summary:
    7 test(s) were run.
    4 test(s) failed.
    Failed tests:
        root.Checks.ThrowsAs.AnotherStandardTypeFails
        root.Checks.ThrowsAs.AnotherTypeFails
        root.Checks.ThrowsAs.NothingThrownFails
        root.Checks.ThrowsAs.AFailedCheckInsidePassesThrough
)"));
}

// A failed check inside the expression still fails the case, but with the message from
// CheckedHalf, not as "throws nothing (threw ...)". That is why 3 of the 4 cases fail while only
// two messages come from the no-throw check.
TEST_F(CheckMessages, NoThrowFailsOnAnyExceptionButAFailedCheck)
{
    EXPECT_EQ(Run(u"Checks.NoThrow"), Expected(R"(Running tests (Checks.NoThrow):
-------------------------------
Running: Checks.NoThrow.Passes
Elapsed Time: <ticks> clock ticks.

Running: Checks.NoThrow.AStandardExceptionFails
Elapsed Time: <ticks> clock ticks.
Parse("") throws nothing (threw std::invalid_argument: "empty text"); <at:nothrow>; function: AStandardExceptionFails

Running: Checks.NoThrow.AnyOtherTypeFails
Elapsed Time: <ticks> clock ticks.
Parse("odd") throws nothing (threw int); <at:nothrow-int>; function: AnyOtherTypeFails

Running: Checks.NoThrow.AFailedCheckInsidePassesThrough
Elapsed Time: <ticks> clock ticks.
value % 2 == 0 (1 vs 0); <at:helper>; function: CheckedHalf


Test Summary:
    4 test(s) were run.
    3 test(s) failed.
    Failed tests:
        root.Checks.NoThrow.AStandardExceptionFails
        root.Checks.NoThrow.AnyOtherTypeFails
        root.Checks.NoThrow.AFailedCheckInsidePassesThrough
)"));
}

// The message takes the place of the expression, and no operand values follow it. The accented
// letters and the dash stand directly in the expected text, so the encoding in which this source
// is stored and compiled matters here.
TEST_F(CheckMessages, FailReportsItsMessageInUTF8)
{
    EXPECT_EQ(Run(u"Checks.Fail"), Expected(R"(Running tests (Checks.Fail):
----------------------------
Running: Checks.Fail.WithALiteral
Elapsed Time: <ticks> clock ticks.
not written yet; <at:fail>; function: WithALiteral

Running: Checks.Fail.WithAString
Elapsed Time: <ticks> clock ticks.
built three times; <at:fail-string>; function: WithAString

Running: Checks.Fail.InUTF8
Elapsed Time: <ticks> clock ticks.
café – crème; <at:fail-utf8>; function: InUTF8


Test Summary:
    3 test(s) were run.
    3 test(s) failed.
    Failed tests:
        root.Checks.Fail.WithALiteral
        root.Checks.Fail.WithAString
        root.Checks.Fail.InUTF8
)"));
}

// Inside a lambda __func__ is operator(), yet the message names the case, LambdaInACase. A helper
// outside the case body reports its own name. The same CheckedHalf failure appears in the
// transcripts for Checks.ThrowsAs and Checks.NoThrow, so changing its name or condition affects
// three tests.
TEST_F(CheckMessages, ChecksNameTheCaseInItsBodyAndTheFunctionElsewhere)
{
    EXPECT_EQ(Run(u"Checks.Functions"), Expected(R"(Running tests (Checks.Functions):
---------------------------------
Running: Checks.Functions.LambdaInACase
Elapsed Time: <ticks> clock ticks.
value > 0 (0 vs 0); <at:lambda>; function: LambdaInACase

Running: Checks.Functions.HelperOfACase
Elapsed Time: <ticks> clock ticks.
value % 2 == 0 (1 vs 0); <at:helper>; function: CheckedHalf


Test Summary:
    2 test(s) were run.
    2 test(s) failed.
    Failed tests:
        root.Checks.Functions.LambdaInACase
        root.Checks.Functions.HelperOfACase
)"));
}

// The traced line comes before the elapsed time, whereas the message of a failed check comes after
// it. With no failures the summary also leaves out the "Failed tests:" heading.
TEST_F(CheckMessages, ACaseThatNamesTheContextWritesToTheTrace)
{
    EXPECT_EQ(Run(u"Checks.Context"), Expected(R"(Running tests (Checks.Context):
-------------------------------
Running: Checks.Context.WritesToTheTrace
traced from the case
Elapsed Time: <ticks> clock ticks.


Test Summary:
    1 test(s) were run.
    0 test(s) failed.
)"));
}

// If the no-throw check swallowed this error, the transcript would show an ordinary failure
// message. Instead the sequence is terminated, and the summary is still written with the case
// counted as failed.
TEST_F(CheckMessages, ATestErrorInsideNoThrowStillEndsTheRun)
{
    EXPECT_EQ(Run(u"Checks.Outcomes"), Expected(R"(Running tests (Checks.Outcomes):
--------------------------------
Running: Checks.Outcomes.TestErrorPassesThrough
Elapsed Time: <ticks> clock ticks.
class TestError!

Test sequence terminated!

Test Summary:
    1 test(s) were run.
    1 test(s) failed.
    Failed tests:
        root.Checks.Outcomes.TestErrorPassesThrough
)"));
}

// The case's log grows with its first long write.
TEST_F(CheckMessages, AFailureMessageLongerThanTheLogsFirstBlockIsLoggedWhole)
{
    // The message is joined to the transcript before Expected gets the text, so its
    // <at:long-message> marker is handled like the others.
    const std::string message =
        std::string(300, 'x') + "; <at:long-message>; function: LongMessage";
    // The joined text is a temporary std::string, and the pointer from c_str() is valid only until
    // the end of the full expression, so it must not be kept for later.
    EXPECT_EQ(Run(u"LongMessage"), Expected((R"(Running tests (LongMessage):
----------------------------
Running: LongMessage
Elapsed Time: <ticks> clock ticks.
)" + message + R"(


Test Summary:
    1 test(s) were run.
    1 test(s) failed.
    Failed tests:
        root.LongMessage
)")
                                                .c_str()));
}

// A check throws, so it also works outside any case.
TEST(CheckOutsideACase, ARangeIsWrittenUpToItsThirtySecondElement)
{
    // The two sizes lie on either side of the limit: 32 elements are written in full, and 33 are
    // cut after the thirty-second.
    for (const std::size_t size : {32, 33})
    {
        // Parentheses select the constructor that takes a count and a value; braces would mean a
        // list of two elements.
        const std::vector<int> values(size, 7);
        // The text already holds the first element, so the loop starts at 1 and adds 31 more,
        // giving 32 at both sizes.
        std::string expected = "values != values ({7";
        for (std::size_t index = 1; index < 32; ++index)
        {
            expected += ", 7";
        }
        // Size 32 closes the list at once, while size 33 ends in ", ...}" in place of its last
        // element.
        expected += size > 32 ? ", ...}" : "}";
        // Both operands are the same vector, so the list is copied from its opening brace to the
        // current end. This has to happen before the closing parenthesis and the file are
        // appended, or they would be copied too.
        expected += " vs " + expected.substr(expected.find('{'));
        expected += "); file: " + std::string(__FILE__) + "; line: ";
        try
        {
            // __LINE__ + 1 must name the line of the check, so the check has to stay directly
            // below this statement. TestBody is the member function that GoogleTest's TEST macro
            // defines, and no case name replaces it here.
            expected += std::to_string(__LINE__ + 1) + "; function: TestBody";
            TELUV_CHECK_NE(values, values);
            ADD_FAILURE() << "the check passed";
        }
        catch (const Teluv::TestFailure& failure)
        {
            // The failure carries its message in UTF-16, so it is converted before the comparison;
            // the size is added to show which round failed.
            EXPECT_EQ(kestova::utility::UTF16ToUTF8(failure.Message()), expected) << size;
        }
    }
}

} // namespace
