#pragma once

// What the process holds, read cheaply enough to compare before and after many cycles.
#include <kestova/utility/SmallBlockAllocator.h>

#include <cstddef>

#if defined(__SANITIZE_ADDRESS__)
#define TELUV_HARDENING_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TELUV_HARDENING_ADDRESS_SANITIZER 1
#endif
#endif

#if defined(TELUV_HARDENING_ADDRESS_SANITIZER) || defined(__SANITIZE_THREAD__)
#define TELUV_HARDENING_SANITIZER_HEAP 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TELUV_HARDENING_SANITIZER_HEAP 1
#endif
#endif

#if defined(TELUV_HARDENING_SANITIZER_HEAP)
// Declared here as the sanitizers' own header does: g++ ships no such header.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

namespace TeluvHardening
{

#if defined(TELUV_HARDENING_ADDRESS_SANITIZER)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif

struct MemorySnapshot
{
    // Bytes the small-block allocator took from the heap for its chunks (never given back).
    std::size_t chunkBytes;
    // Bytes of free small blocks in the allocator's central pool, every size class summed.
    std::size_t pooledBytes;
    // Bytes allocated from the heap and not yet freed: the chunks above, every large block,
    // every object made with new, the loader's own records.
    std::size_t heapBytes;
};

inline MemorySnapshot TakeMemorySnapshot()
{
    using kestova::utility::SmallBlockAllocator;
    MemorySnapshot snapshot{SmallBlockAllocator::ChunkBytes(), 0, 0};
    for (std::size_t size = 8; size <= SmallBlockAllocator::kLargestSmallBlock; size += 8)
    {
        snapshot.pooledBytes += SmallBlockAllocator::PooledBlocks(size) * size;
    }
#if defined(TELUV_HARDENING_SANITIZER_HEAP)
    // The sanitizers bring their own heap, which mallinfo2 does not see.
    snapshot.heapBytes = __sanitizer_get_current_allocated_bytes();
#else
    const struct mallinfo2 info = ::mallinfo2();
    snapshot.heapBytes = info.uordblks + info.hblkhd;
#endif
    return snapshot;
}

} // namespace TeluvHardening
