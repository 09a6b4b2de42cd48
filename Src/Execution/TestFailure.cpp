#include <Teluv/TestFailure.h>

#include <kestova/oUTF16StringStream.h>

namespace Teluv
{

Exception::~Exception() = default;

const char* Exception::what() const noexcept
{
    return mMessage.c_str();
}

TestError::~TestError() = default;

namespace
{

// The texts must be zero-terminated; a null one is written as empty rather than read.
const char* OrEmpty(const char* text)
{
    return text != nullptr ? text : "";
}

} // namespace

void ThrowTestFailure(const char* inMessage, const char* inFile, int inLine, const char* inFunction)
{
    kestova::oUTF16StringStream message;
    message << OrEmpty(inMessage) << "; file: " << OrEmpty(inFile) << "; line: " << inLine
            << "; function: " << OrEmpty(inFunction);
    message.flush();
    throw TestFailure(message.str());
}

} // namespace Teluv
