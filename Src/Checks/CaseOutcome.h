#pragma once

#include <Teluv/Checks/CaseRun.h>

namespace Teluv
{

struct ReturnedFailure;

namespace CheckSupport
{

// RunCase, with the failure of the case left in `slot` rather than thrown when a slot is
// given (see Execution/ReturnedFailure.h).
void RunCaseInto(TestContext& context, CaseRun body, std::size_t index, const CaseInfo& info,
                 ReturnedFailure* slot);

} // namespace CheckSupport
} // namespace Teluv
