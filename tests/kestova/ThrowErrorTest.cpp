/*
 * Calls ThrowError in both error modes and checks what reaches the caller: an Error exception in
 * Throw mode, one line on stderr in ReportAndReturn mode. The mode outlasts a single call, so the
 * fixture sets it before each test and restores it afterwards. Message checks go through a helper
 * that turns the thrown exception into a string, which lets a table pair keys and values with
 * plain text.
 */
#include <kestova/config/ThrowError.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace kestova::config
{
namespace
{

using ::testing::HasSubstr;

// Every test starts in Throw mode and leaves the mode it found.
class HostError : public ::testing::Test
{
protected:
    void SetUp() override { mPreviousMode = SetErrorMode(ErrorMode::Throw); }
    void TearDown() override { SetErrorMode(mPreviousMode); }

    ErrorMode mPreviousMode = ErrorMode::Throw;
};

// Fills a place that has no value. Its ^n then stays in the text, whereas an empty string replaces
// ^n with nothing.
const ReplacementValue kNone;

TEST_F(HostError, SetErrorModeReturnsThePreviousMode)
{
    EXPECT_EQ(GetErrorMode(), ErrorMode::Throw);
    EXPECT_EQ(SetErrorMode(ErrorMode::ReportAndReturn), ErrorMode::Throw);
    EXPECT_EQ(GetErrorMode(), ErrorMode::ReportAndReturn);
    // Setting the mode already in force returns that same mode.
    EXPECT_EQ(SetErrorMode(ErrorMode::ReportAndReturn), ErrorMode::ReportAndReturn);
    EXPECT_EQ(SetErrorMode(ErrorMode::Throw), ErrorMode::ReportAndReturn);
    EXPECT_EQ(GetErrorMode(), ErrorMode::Throw);
}

struct Raised
{
    ErrorLevel mLevel;
    unsigned long mCode;
    long mSource;
    bool mContractViolation;
};

TEST_F(HostError, ThrowsAnErrorCarryingWhatItWasGiven)
{
    const char* const key = "$$$/Test/OpenFailed=Could not open ^0";
    // The code 4000000000 lies above 2147483647, so a detour through a signed 32-bit integer would
    // change it.
    for (const Raised& raised :
         {Raised{kErrorLevelError, 17, 3, false}, Raised{kErrorLevelWarning, 0, -1, true},
          Raised{kErrorLevelInformation, 4000000000UL, 99, false}})
    {
        SCOPED_TRACE(raised.mCode);
        try
        {
            ThrowError(raised.mLevel, key, raised.mCode, raised.mSource, raised.mContractViolation,
                       ReplacementValue("notes.txt"), kNone, kNone, kNone);
            // All checks sit in the catch block, so without this line a call that returns would
            // pass.
            ADD_FAILURE() << "ThrowError returned in Throw mode";
        }
        catch (const Error& error)
        {
            EXPECT_EQ(error.Level(), raised.mLevel);
            EXPECT_EQ(error.Key(), key);
            EXPECT_EQ(error.Code(), raised.mCode);
            EXPECT_EQ(error.Source(), raised.mSource);
            EXPECT_EQ(error.IsContractViolation(), raised.mContractViolation);
            EXPECT_STREQ(error.what(), "Could not open notes.txt");
        }
    }
}

struct MessageCase
{
    const char* mKey;
    // Places a row omits are default-constructed like kNone: {R("given")} fills ^0 and leaves ^1
    // to ^3 without a value.
    ReplacementValue mValues[4];
    const char* mMessage;
};

// Returns a copy of what(), because the exception is gone once the catch block ends.
std::string MessageOf(const MessageCase& message)
{
    try
    {
        ThrowError(kErrorLevelError, message.mKey, 1, 1, false, message.mValues[0],
                   message.mValues[1], message.mValues[2], message.mValues[3]);
    }
    catch (const Error& error)
    {
        return error.what();
    }
    return "(nothing thrown)";
}

TEST_F(HostError, TheMessageIsTheKeysTextWithTheGivenValuesPutIn)
{
    using R = ReplacementValue;
    // The text begins after the first '=', so A=x=y gives x=y; a key without '=' is shown whole.
    // In ^^0 the first ^ has no digit after it and stays, while ^0 becomes v, giving ^v.
    const MessageCase cases[] = {
        {"$$$/Test/A=Plain text", {}, "Plain text"},
        {"$$$/Test/NoText", {}, "$$$/Test/NoText"},
        {"$$$/Test/A=x=y", {}, "x=y"},
        {"$$$/Test/A=", {}, ""},
        {"$$$/Test/A=^0 ^1 ^2 ^3", {R("a"), R("b"), R("c"), R("d")}, "a b c d"},
        {"$$$/Test/A=^3^0^3", {R("zero"), R("one"), R("two"), R("three")}, "threezerothree"},
        {"$$$/Test/A=^0 and ^1", {R("given")}, "given and ^1"},
        {"$$$/Test/A=^0 and ^1", {}, "^0 and ^1"},
        {"$$$/Test/A=^4 ^9 ^a", {R("x"), R("x"), R("x"), R("x")}, "^4 ^9 ^a"},
        {"$$$/Test/A=cost^", {R("x")}, "cost^"},
        {"$$$/Test/A=^^0", {R("v")}, "^v"},
        {"$$$/Test/A=[^0]", {R(std::string())}, "[]"},
        {"$$$/Test/A=^0 items", {R(-42LL)}, "-42 items"},
        {"$$$/Test/A=^0", {R("^1"), R("not again")}, "^1"}, // values are not expanded
    };
    for (const MessageCase& message : cases)
    {
        SCOPED_TRACE(message.mKey);
        EXPECT_EQ(MessageOf(message), message.mMessage);
    }
}

long CountLines(const std::string& text)
{
    return static_cast<long>(std::count(text.begin(), text.end(), '\n'));
}

TEST_F(HostError, ReportAndReturnWritesOneLineAndReturns)
{
    SetErrorMode(ErrorMode::ReportAndReturn);
    // Each line break character becomes one space, so the second value ends in two. Left in, its
    // two '\n' would raise the line count from 1 to 3.
    const struct
    {
        const char* mValue;
        const char* mShown;
    } cases[] = {
        {"notes.txt", "Could not open notes.txt"},
        {"two\nlines\r\n", "Could not open two lines  "},
    };
    for (const auto& value : cases)
    {
        SCOPED_TRACE(value.mValue);
        ::testing::internal::CaptureStderr();
        EXPECT_NO_THROW(ThrowError(kErrorLevelWarning, "$$$/Test/OpenFailed=Could not open ^0",
                                   4711, 815, true, ReplacementValue(value.mValue), kNone, kNone,
                                   kNone));
        const std::string report = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(CountLines(report), 1);
        // Stops here on an empty report, since back() needs at least one character.
        ASSERT_FALSE(report.empty());
        EXPECT_EQ(report.back(), '\n');
        EXPECT_THAT(report, HasSubstr(value.mShown));
        EXPECT_THAT(report, HasSubstr("4711"));
        EXPECT_THAT(report, HasSubstr("815"));
    }
}

} // namespace
} // namespace kestova::config
