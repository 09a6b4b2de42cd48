#include <Teluv/DisabledTestCase.h>

namespace Teluv
{

DisabledTestCase::DisabledTestCase(const UTF16String& name) : TestCaseBase(name) {}

DisabledTestCase::DisabledTestCase(const StdConstString& name) : TestCaseBase(name) {}

DisabledTestCase::~DisabledTestCase() = default;

void DisabledTestCase::Run(TestContext&) {}

} // namespace Teluv
