#pragma once

#include <Teluv/Export.h>
#include <Teluv/Test.h>
#include <Teluv/UTF16String.h>

namespace Teluv
{

class TestContext;

// A test case. Derive from it and implement Run: the case passes when Run returns and
// fails when anything is thrown out of it (report a failed check with ThrowTestFailure).
class TELUV_API TestCaseBase : public Test
{
public:
    explicit TestCaseBase(const UTF16String& name);
    // The name is the text up to the first zero byte, one code unit per byte.
    explicit TestCaseBase(const StdConstString& name);
    ~TestCaseBase() override;

    // Calls visitor.VisitSelf(*this) and returns its result.
    bool Accept(TestVisitor& visitor) override;

    // Runs the case once with the run's context. Whatever it throws is the runner's.
    virtual void Run(TestContext& context) = 0;
};

} // namespace Teluv
