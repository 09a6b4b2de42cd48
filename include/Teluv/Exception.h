#pragma once

// The exceptions of the library family that a test throws to end the run, and the call that
// reports a failed check; TestFailure itself is in TestFailure.h.
#include <Teluv/Checks/Text.h>
#include <Teluv/Export.h>

namespace Teluv
{

// The general exception of the library family. A case that throws one ends the run;
// the runner reports the text what() returns.
class TELUV_API Exception
{
public:
    Exception() = default;
    // A std::string, a std::string_view or a C string.
    explicit Exception(CheckSupport::Chars message) : mMessage(message) {}
    virtual ~Exception();

    // Zero-terminated narrow text describing the error; valid while this object lives.
    virtual const char* what() const noexcept;

private:
    CheckSupport::Text mMessage;
};

// An error after which no further test should run: the runner records the case as
// failed, logs "class TestError!" and ends the run.
class TELUV_API TestError : public Exception
{
public:
    TestError() : Exception("TestError") {}
    explicit TestError(CheckSupport::Chars message) : Exception(message) {}
    ~TestError() override;
};

// Throws a TestFailure whose message reads
//   <inMessage>; file: <inFile>; line: <inLine>; function: <inFunction>
// with every byte of the three texts widened to one code unit. Never returns; if memory
// runs out while the message is made, std::bad_alloc is thrown instead.
[[noreturn]] TELUV_API void ThrowTestFailure(const char* inMessage, const char* inFile, int inLine,
                                             const char* inFunction);

} // namespace Teluv
