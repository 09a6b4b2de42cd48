#include <Teluv/TestFailure.h>

#include <charconv>
#include <initializer_list>
#include <string_view>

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
std::string_view OrEmpty(const char* text)
{
    return text != nullptr ? std::string_view(text) : std::string_view();
}

// The message as a stream would print it: each byte widened to one code unit, the line
// number in decimal. Made in one string of the right size, with no stream to set up.
UTF16String FailureMessage(std::string_view message, std::string_view file, int line,
                           std::string_view function)
{
    static constexpr std::string_view kFile = "; file: ";
    static constexpr std::string_view kLine = "; line: ";
    static constexpr std::string_view kFunction = "; function: ";
    char digits[16]; // a sign and the 10 digits of any int
    const char* const digitsEnd = std::to_chars(digits, digits + sizeof digits, line).ptr;
    const std::string_view number(digits, static_cast<std::size_t>(digitsEnd - digits));
    const std::initializer_list<std::string_view> parts = {message, kFile,     file,    kLine,
                                                           number,  kFunction, function};

    std::size_t length = 0;
    for (const std::string_view part : parts)
    {
        length += part.size();
    }
    UTF16String text(length, u'\0');
    char16_t* out = text.data();
    for (const std::string_view part : parts)
    {
        for (const char byte : part)
        {
            *out++ = static_cast<unsigned char>(byte);
        }
    }
    return text;
}

} // namespace

// Nothing with a destructor is alive where the exception is thrown (the message is a
// temporary of the throw, destroyed before it leaves), so unwinding finds no cleanup to
// stop at in this frame.
void ThrowTestFailure(const char* inMessage, const char* inFile, int inLine, const char* inFunction)
{
    throw TestFailure(
        FailureMessage(OrEmpty(inMessage), OrEmpty(inFile), inLine, OrEmpty(inFunction)));
}

} // namespace Teluv
