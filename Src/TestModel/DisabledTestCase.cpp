/*
 * Makes a case whose run does nothing; a declaration passed in is kept by address, so it must
 * outlive the case.
 */
#include <Teluv/DisabledTestCase.h>

namespace Teluv
{

DisabledTestCase::DisabledTestCase(const UTF16String& name) : TestCaseBase(name) {}

DisabledTestCase::DisabledTestCase(const StdConstString& name) : TestCaseBase(name) {}

DisabledTestCase::DisabledTestCase(const UTF16String& name,
                                   const CheckSupport::CaseInfo& declaration)
    : TestCaseBase(name), mDeclaration(&declaration)
{
}

DisabledTestCase::DisabledTestCase(const StdConstString& name,
                                   const CheckSupport::CaseInfo& declaration)
    : TestCaseBase(name), mDeclaration(&declaration)
{
}

DisabledTestCase::~DisabledTestCase() = default;

// Nothing is thrown, so a runner that called this would record a pass.
void DisabledTestCase::Run(TestContext&) {}

} // namespace Teluv
