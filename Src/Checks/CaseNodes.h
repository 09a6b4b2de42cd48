#pragma once

#include <Teluv/CaseSelector.h>

namespace Teluv
{
class TestCaseBase;

namespace CheckSupport
{

// What a walk tells a case selector of `test`: its declaration, when the authoring macros
// made it, and whether it is disabled.
OfferedCase OfferOf(const TestCaseBase& test) noexcept;

} // namespace CheckSupport
} // namespace Teluv
