#pragma once

// Makes the next call of the global operator new throw std::bad_alloc, once. The
// replacement lives in the unit test executable only.
namespace TeluvTesting
{

void FailNextAllocation();
bool AllocationFailurePending();

} // namespace TeluvTesting
