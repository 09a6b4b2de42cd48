/*
 * Holds a per-thread pointer to the offered slot, which a case can take only while the slot names
 * it.
 */
#include "Execution/ReturnedFailure.h"

namespace Teluv
{
namespace
{

thread_local ReturnedFailure* tOffered = nullptr;

} // namespace

ReturnedFailure* ReturnedFailure::Offered() noexcept
{
    return tOffered;
}

void ReturnedFailure::Offer(ReturnedFailure* slot) noexcept
{
    tOffered = slot;
}

ReturnedFailure* ReturnedFailure::Take(const TestCaseBase& running) noexcept
{
    ReturnedFailure* const slot = tOffered;
    if (slot == nullptr || slot->offeredTo != &running)
    {
        return nullptr;
    }
    // A second Take now gets null, though tOffered still points here.
    slot->offeredTo = nullptr;
    return slot;
}

} // namespace Teluv
