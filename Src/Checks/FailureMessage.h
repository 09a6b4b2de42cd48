#pragma once

#include <Teluv/Checks/Report.h>
#include <Teluv/UTF16String.h>

namespace Teluv::CheckSupport
{

// "<description>; file: <file>; line: <line>; function: <function>" and the context lines
// from `context` (outermost first, each on a line of its own after four spaces), with
// the place worded as ThrowTestFailure words it and the description taken for UTF-8. The
// description ends at its first zero byte, as every text given to ThrowTestFailure does.
UTF16String FailureMessage(Chars description, const char* file, int line, const char* function,
                           const CheckContextLine* context);

} // namespace Teluv::CheckSupport
