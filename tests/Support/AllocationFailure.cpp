/*
 * Replaces the global operator new and delete with malloc and free, plus a flag that makes one
 * allocation fail.
 */
#include "Support/AllocationFailure.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace
{

std::atomic<bool> gFailNext{false};

} // namespace

namespace TeluvTesting
{

void FailNextAllocation()
{
    gFailNext = true;
}

bool AllocationFailurePending()
{
    return gFailNext;
}

} // namespace TeluvTesting

void* operator new(std::size_t size)
{
    // Reads and clears the flag in one atomic step, so only one allocation fails even when threads
    // compete.
    if (gFailNext.exchange(false))
    {
        throw std::bad_alloc();
    }
    // malloc(0) may return null, which would look like exhaustion here.
    if (void* block = std::malloc(size != 0 ? size : 1))
    {
        return block;
    }
    throw std::bad_alloc();
}

void operator delete(void* block) noexcept
{
    std::free(block);
}

void operator delete(void* block, std::size_t) noexcept
{
    std::free(block);
}
