#include <Teluv/Test.h>

#include <TeluvFoundation/StdConstString.h>
#include <kestova/utility/StringConversion.h>

#include <cstring>

namespace Teluv
{

Test::Test(const UTF16String& name) : mName(name) {}

// The length is that of the text before its first zero byte, so a narrow name holding
// a zero byte ends there.
Test::Test(const StdConstString& name)
    : mName(kestova::utility::AsciiToUTF16(name.c_str(), std::strlen(name.c_str())))
{
}

Test::~Test() = default;

} // namespace Teluv
