#pragma once

#include <Teluv/Export.h>
#include <Teluv/TestCaseBase.h>
#include <Teluv/UTF16String.h>

namespace Teluv
{

class StdConstString;
namespace CheckSupport
{
struct CaseInfo;
}

// A case that is part of the tree but never runs: a listing shows it as
// "<path> (disabled)", and a run passes over it without running, counting or reporting it.
// TELUV_CASE_DISABLED makes one; a module may also add one by hand.
class TELUV_API DisabledTestCase final : public TestCaseBase
{
public:
    explicit DisabledTestCase(const UTF16String& name);
    // The name is the text up to the first zero byte, one code unit per byte.
    explicit DisabledTestCase(const StdConstString& name);
    // One that TELUV_CASE_DISABLED and its kin declared.
    TELUV_INTERNAL DisabledTestCase(const UTF16String& name,
                                    const CheckSupport::CaseInfo& declaration);
    TELUV_INTERNAL DisabledTestCase(const StdConstString& name,
                                    const CheckSupport::CaseInfo& declaration);
    ~DisabledTestCase() override;

    // Where it was declared, with its tags; null for one made by hand.
    const CheckSupport::CaseInfo* Declaration() const noexcept { return mDeclaration; }

    // Does nothing: the runner never calls it.
    void Run(TestContext& context) override;

private:
    const CheckSupport::CaseInfo* mDeclaration = nullptr;
};

} // namespace Teluv
