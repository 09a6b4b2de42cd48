#include "Execution/TestLog.h"

#include <Teluv/TestFailure.h>
#include <kestova/utility/StringConversion.h>

namespace Teluv
{
namespace
{

// Made on first use and kept until the module unloads.
const UTF16String& TestErrorText()
{
    static const UTF16String text = kestova::utility::AsciiToUTF16("class TestError!", 16);
    return text;
}

} // namespace

TestLog::TestLog(const UTF16String& name) : mName(name) {}

TestLog::~TestLog() = default;

void TestLog::Write(const UTF16String& text)
{
    mLog << text;
    mLog.put(mLog.widen('\n'));
}

void TestLog::Write(const TestFailure& failure)
{
    mLog << failure.Message();
    mLog.put(mLog.widen('\n'));
}

void TestLog::Write(const TestError&)
{
    Write(TestErrorText());
}

void TestLog::Write(const Exception& exception)
{
    // A what() that returns null would set badbit and silence every later line of this
    // log; it is written as an empty text instead.
    const char* text = exception.what();
    mLog << (text != nullptr ? text : "");
    mLog.put(mLog.widen('\n'));
}

UTF16OutputStream& operator<<(UTF16OutputStream& out, const TestLog& log)
{
    return out << log.Text();
}

} // namespace Teluv
