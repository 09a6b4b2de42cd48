#pragma once

#include <Teluv/Exception.h>
#include <Teluv/Export.h>
#include <Teluv/UTF16String.h>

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

} // namespace Teluv
