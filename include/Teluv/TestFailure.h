#pragma once

#include <Teluv/Export.h>
#include <Teluv/UTF16String.h>

#include <string>

namespace Teluv
{

// A failed check. The runner records the case as failed, logs the message and goes on
// with the next case. It derives from nothing, so only a handler for TestFailure itself
// (or one that catches everything) catches it. Thrown by value, caught by const reference.
class TELUV_API TestFailure
{
public:
    explicit TestFailure(const UTF16String& message) : mMessage(message) {}
    TestFailure(const TestFailure& other) = default;
    TestFailure& operator=(const TestFailure& other) = default;
    ~TestFailure() = default;

    // The whole text of the failure, without a line end, ended by a zero code unit;
    // valid while this object lives.
    const char16_t* Message() const noexcept { return mMessage.c_str(); }

private:
    UTF16String mMessage;
};

// A case that ends early as skipped, thrown by TELUV_SKIP. The runner logs
// "Skipped: <reason>", counts the case among those run and skipped (not failed) and goes on
// with the next case. Like TestFailure it derives from nothing. Thrown by value, caught by
// const reference.
class TELUV_API TestSkipped
{
public:
    explicit TestSkipped(const UTF16String& reason) : mReason(reason) {}
    TestSkipped(const TestSkipped& other) = default;
    TestSkipped& operator=(const TestSkipped& other) = default;
    ~TestSkipped() = default;

    // Why the case was skipped, without a line end, ended by a zero code unit; valid while
    // this object lives.
    const char16_t* Reason() const noexcept { return mReason.c_str(); }

private:
    UTF16String mReason;
};

// The general exception of the library family. A case that throws one ends the run;
// the runner reports the text what() returns.
class TELUV_API Exception
{
public:
    Exception() = default;
    explicit Exception(std::string message) : mMessage(std::move(message)) {}
    virtual ~Exception();

    // Zero-terminated narrow text describing the error; valid while this object lives.
    virtual const char* what() const noexcept;

private:
    std::string mMessage;
};

// An error after which no further test should run: the runner records the case as
// failed, logs "class TestError!" and ends the run.
class TELUV_API TestError : public Exception
{
public:
    TestError() : Exception("TestError") {}
    explicit TestError(std::string message) : Exception(std::move(message)) {}
    ~TestError() override;
};

// Throws a TestFailure whose message reads
//   <inMessage>; file: <inFile>; line: <inLine>; function: <inFunction>
// with every byte of the three texts widened to one code unit. Never returns; if memory
// runs out while the message is made, std::bad_alloc is thrown instead.
[[noreturn]] TELUV_API void ThrowTestFailure(const char* inMessage, const char* inFile, int inLine,
                                             const char* inFunction);

} // namespace Teluv
