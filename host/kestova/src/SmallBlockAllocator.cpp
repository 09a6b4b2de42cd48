#include <kestova/utility/SmallBlockAllocator.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <mutex>
#include <new>
#include <type_traits>

#if defined(__SANITIZE_ADDRESS__)
#define KESTOVA_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KESTOVA_ADDRESS_SANITIZER 1
#endif
#endif

#if defined(KESTOVA_ADDRESS_SANITIZER)
#include <sanitizer/asan_interface.h>
#endif

namespace kestova::utility
{
namespace
{

// How it works: every thread keeps a free list per size class and serves itself without a
// lock; lists run dry or overflow in batches against a central pool (one mutex per class),
// which carves fresh blocks from chunks taken from the general heap and never given back.
// Blocks carry no header: Dispose is told the size, and the size names the class.

// A free block's first word links it to the next free block of its class.
struct FreeBlock
{
    FreeBlock* mNext;
};

constexpr std::size_t kGranule = 8;
constexpr std::size_t kClassCount = SmallBlockAllocator::kLargestSmallBlock / kGranule;
constexpr std::size_t kStrongAlignment = alignof(std::max_align_t);

constexpr std::size_t ClassOf(std::size_t bytes)
{
    return bytes == 0 ? 0 : (bytes - 1) / kGranule;
}

constexpr std::size_t ClassBytes(std::size_t sizeClass)
{
    return (sizeClass + 1) * kGranule;
}

// A batch moves about kBatchBytes at once, between 2 and 32 blocks. Batches start at two blocks
// and double per refill, so that a thread using a class a little holds little of it.
// Counts are even: a batch of blocks 8 mod 16 bytes long then keeps the chunk cursor 16-aligned.
constexpr std::size_t kBatchBytes = 1024;
constexpr std::size_t kFirstBatch = 2;
constexpr std::size_t kLargestBatch = 32;
constexpr auto kBatchLimits = []
{
    std::array<std::uint8_t, kClassCount> limits{};
    for (std::size_t sizeClass = 0; sizeClass < kClassCount; ++sizeClass)
    {
        const std::size_t blocks =
            std::clamp(kBatchBytes / ClassBytes(sizeClass), kFirstBatch, kLargestBatch);
        limits[sizeClass] = static_cast<std::uint8_t>(blocks & ~std::size_t{1});
    }
    return limits;
}();

// A thread cache holding more than two batches of a class gives one back.
constexpr std::size_t CacheLimit(std::size_t sizeClass)
{
    return 2 * std::size_t{kBatchLimits[sizeClass]};
}

// Chunks grow with the memory already held, so that a small process holds little and a
// large one deals in few chunks.
constexpr std::size_t kSmallestChunk = 2048;
constexpr std::size_t kLargestChunk = 64 * 1024;

constexpr std::size_t NextChunkBytes(std::size_t heldBytes)
{
    return std::clamp((heldBytes / 4) & ~(kStrongAlignment - 1), kSmallestChunk, kLargestChunk);
}

// Sits at the start of every chunk. Chunks are linked from the central pool, so a leak
// checker sees them, and every block inside, as reachable.
struct alignas(kStrongAlignment) Chunk
{
    Chunk* mPrevious;
    std::size_t mBytes;
};

constexpr bool FreshChunkHoldsAnyBatch()
{
    for (std::size_t sizeClass = 0; sizeClass < kClassCount; ++sizeClass)
    {
        if (kBatchLimits[sizeClass] * ClassBytes(sizeClass) > kSmallestChunk - sizeof(Chunk))
        {
            return false;
        }
    }
    return true;
}
static_assert(FreshChunkHoldsAnyBatch());
static_assert(sizeof(Chunk) % kStrongAlignment == 0 && kSmallestChunk % kStrongAlignment == 0);

// Free blocks are poisoned, so that AddressSanitizer still catches use after free in the
// strings built on this allocator. Only the requested bytes of a live block are addressable.
#if defined(KESTOVA_ADDRESS_SANITIZER)
void Poison(void* memory, std::size_t bytes) noexcept
{
    ASAN_POISON_MEMORY_REGION(memory, bytes);
}

void Unpoison(void* memory, std::size_t bytes) noexcept
{
    ASAN_UNPOISON_MEMORY_REGION(memory, bytes);
}

// Touching the last byte of a block being disposed of makes AddressSanitizer report a double
// dispose (and many a wrong count) before the block can corrupt a free list.
void CheckDisposable(const void* block, std::size_t bytes) noexcept
{
    if (bytes != 0)
    {
        (void)*(static_cast<const volatile unsigned char*>(block) + bytes - 1);
    }
}
#else
constexpr void Poison(void*, std::size_t) noexcept {}

constexpr void Unpoison(void*, std::size_t) noexcept {}

constexpr void CheckDisposable(const void*, std::size_t) noexcept {}
#endif

FreeBlock* NextOf(FreeBlock* block) noexcept
{
    Unpoison(block, sizeof(FreeBlock));
    FreeBlock* const next = block->mNext;
    Poison(block, sizeof(FreeBlock));
    return next;
}

void SetNext(FreeBlock* block, FreeBlock* next) noexcept
{
    Unpoison(block, sizeof(FreeBlock));
    block->mNext = next;
    Poison(block, sizeof(FreeBlock));
}

FreeBlock* LastOf(FreeBlock* first, std::size_t count) noexcept
{
    FreeBlock* last = first;
    for (std::size_t i = 1; i < count; ++i)
    {
        last = NextOf(last);
    }
    return last;
}

struct alignas(64) CentralList
{
    std::mutex mMutex;
    FreeBlock* mHead = nullptr;
    std::size_t mCount = 0;
};

struct ChunkArea
{
    std::mutex mMutex;
    Chunk* mNewest = nullptr;
    std::byte* mCursor = nullptr; // always 16-aligned, or at mEnd
    std::byte* mEnd = nullptr;
    std::atomic<std::size_t> mBytes{0};
};

struct CentralPool
{
    CentralList mLists[kClassCount];
    ChunkArea mChunks;
};

// Constant-initialised and never destroyed: modules allocate during their static
// initialisation, and strings owned by static objects are freed during static destruction,
// possibly after this file's own objects would have gone.
constinit CentralPool centralPool;
static_assert(std::is_trivially_destructible_v<CentralPool>);

void PushToCentral(std::size_t sizeClass, FreeBlock* first, FreeBlock* last,
                   std::size_t count) noexcept
{
    CentralList& list = centralPool.mLists[sizeClass];
    const std::lock_guard lock(list.mMutex);
    SetNext(last, list.mHead);
    list.mHead = first;
    list.mCount += count;
}

// Detaches up to `wanted` blocks as a chain; `taken` says how many.
FreeBlock* TakeFromCentral(std::size_t sizeClass, std::size_t wanted, std::size_t& taken) noexcept
{
    CentralList& list = centralPool.mLists[sizeClass];
    const std::lock_guard lock(list.mMutex);
    taken = std::min(wanted, list.mCount);
    if (taken == 0)
    {
        return nullptr;
    }
    FreeBlock* const first = list.mHead;
    FreeBlock* const last = LastOf(first, taken);
    list.mHead = NextOf(last);
    SetNext(last, nullptr);
    list.mCount -= taken;
    return first;
}

// Carves `wanted` fresh blocks, fewer at the end of a chunk, as a chain; `carved` says how
// many. Throws std::bad_alloc with nothing changed when no chunk can be had.
FreeBlock* Carve(std::size_t sizeClass, std::size_t wanted, std::size_t& carved)
{
    const std::size_t size = ClassBytes(sizeClass);
    ChunkArea& area = centralPool.mChunks;
    std::byte* first = nullptr;
    std::byte* rest = nullptr;
    std::size_t restBytes = 0;
    {
        const std::lock_guard lock(area.mMutex);
        if (static_cast<std::size_t>(area.mEnd - area.mCursor) < size)
        {
            const std::size_t held = area.mBytes.load(std::memory_order_relaxed);
            const std::size_t bytes = NextChunkBytes(held);
            auto* const chunk = static_cast<Chunk*>(::operator new(bytes));
            chunk->mPrevious = area.mNewest;
            chunk->mBytes = bytes;
            area.mNewest = chunk;
            area.mBytes.store(held + bytes, std::memory_order_relaxed);
            // The old chunk's tail, less than one block of this class, becomes a smaller block.
            rest = area.mCursor;
            restBytes = static_cast<std::size_t>(area.mEnd - area.mCursor);
            area.mCursor = reinterpret_cast<std::byte*>(chunk + 1);
            area.mEnd = reinterpret_cast<std::byte*>(chunk) + bytes;
            Poison(area.mCursor, static_cast<std::size_t>(area.mEnd - area.mCursor));
        }
        carved = std::min(wanted, static_cast<std::size_t>(area.mEnd - area.mCursor) / size);
        first = area.mCursor;
        area.mCursor += carved * size;
        if (carved < wanted)
        {
            // Not a fresh chunk (any batch fits one). The tail, 8 mod 16 long if an odd count
            // of such blocks was carved, becomes one block, so the cursor never loses its
            // alignment.
            rest = area.mCursor;
            restBytes = static_cast<std::size_t>(area.mEnd - area.mCursor);
            area.mCursor = area.mEnd;
        }
    }
    if (restBytes != 0)
    {
        auto* const block = reinterpret_cast<FreeBlock*>(rest);
        PushToCentral(ClassOf(restBytes), block, block, 1);
    }
    for (std::size_t i = 0; i < carved; ++i)
    {
        std::byte* const block = first + i * size;
        SetNext(reinterpret_cast<FreeBlock*>(block),
                i + 1 < carved ? reinterpret_cast<FreeBlock*>(block + size) : nullptr);
    }
    return reinterpret_cast<FreeBlock*>(first);
}

enum class CacheState : std::uint8_t
{
    Unused,
    Live,
    Retired // the thread is exiting; its calls go to the central pool
};

struct ThreadCache
{
    FreeBlock* mHeads[kClassCount]; // null unless Live
    std::uint32_t mCounts[kClassCount];
    std::uint8_t mBatches[kClassCount]; // size of the next refill
    CacheState mState;
};

// Constant-initialised and trivially destructible, so it stays usable while the thread's
// other thread-local objects are destroyed, after its blocks went back to the central pool.
thread_local constinit ThreadCache threadCache{};

void RetireThreadCache(ThreadCache& cache) noexcept
{
    cache.mState = CacheState::Retired;
    for (std::size_t sizeClass = 0; sizeClass < kClassCount; ++sizeClass)
    {
        FreeBlock* const first = cache.mHeads[sizeClass];
        if (first != nullptr)
        {
            const std::size_t count = cache.mCounts[sizeClass];
            PushToCentral(sizeClass, first, LastOf(first, count), count);
            cache.mHeads[sizeClass] = nullptr;
            cache.mCounts[sizeClass] = 0;
        }
    }
}

// Returns an exiting thread's blocks to the central pool, so they are not stranded.
struct ThreadExitFlusher
{
    ~ThreadExitFlusher() { RetireThreadCache(threadCache); }
};

void ArmThreadCache(ThreadCache& cache) noexcept
{
    static thread_local ThreadExitFlusher flusher;
    (void)flusher;
    cache.mState = CacheState::Live;
}

FreeBlock* TakeForRetiredThread(std::size_t sizeClass)
{
    std::size_t count = 0;
    FreeBlock* const block = TakeFromCentral(sizeClass, 1, count);
    if (count != 0)
    {
        return block;
    }
    FreeBlock* const fresh = Carve(sizeClass, kFirstBatch, count);
    if (count > 1)
    {
        FreeBlock* const rest = NextOf(fresh);
        PushToCentral(sizeClass, rest, LastOf(rest, count - 1), count - 1);
    }
    return fresh;
}

// Called when the thread's list of the class is empty.
FreeBlock* TakeSlow(ThreadCache& cache, std::size_t sizeClass)
{
    if (cache.mState == CacheState::Unused)
    {
        ArmThreadCache(cache);
    }
    if (cache.mState == CacheState::Retired)
    {
        return TakeForRetiredThread(sizeClass);
    }
    const std::size_t batch =
        cache.mBatches[sizeClass] == 0 ? kFirstBatch : cache.mBatches[sizeClass];
    std::size_t count = 0;
    FreeBlock* chain = TakeFromCentral(sizeClass, batch, count);
    if (count == 0)
    {
        chain = Carve(sizeClass, batch, count);
    }
    cache.mBatches[sizeClass] =
        static_cast<std::uint8_t>(std::min<std::size_t>(2 * batch, kBatchLimits[sizeClass]));
    cache.mHeads[sizeClass] = NextOf(chain);
    cache.mCounts[sizeClass] = static_cast<std::uint32_t>(count - 1);
    return chain;
}

void GiveBatchBack(ThreadCache& cache, std::size_t sizeClass) noexcept
{
    const std::size_t count = kBatchLimits[sizeClass];
    FreeBlock* const first = cache.mHeads[sizeClass];
    FreeBlock* const last = LastOf(first, count);
    cache.mHeads[sizeClass] = NextOf(last);
    cache.mCounts[sizeClass] -= static_cast<std::uint32_t>(count);
    PushToCentral(sizeClass, first, last, count);
}

void PushToCache(ThreadCache& cache, FreeBlock* block, std::size_t sizeClass) noexcept
{
    SetNext(block, cache.mHeads[sizeClass]);
    cache.mHeads[sizeClass] = block;
    if (++cache.mCounts[sizeClass] > CacheLimit(sizeClass)) [[unlikely]]
    {
        GiveBatchBack(cache, sizeClass);
    }
}

void DisposeSlow(ThreadCache& cache, FreeBlock* block, std::size_t sizeClass) noexcept
{
    if (cache.mState == CacheState::Unused)
    {
        ArmThreadCache(cache);
    }
    if (cache.mState == CacheState::Retired)
    {
        PushToCentral(sizeClass, block, block, 1);
        return;
    }
    PushToCache(cache, block, sizeClass);
}

void* AllocateLarge(std::size_t bytes)
{
    // No object can be that large, and sanitizer runtimes abort on such a request instead of
    // throwing.
    if (bytes > static_cast<std::size_t>(std::numeric_limits<std::ptrdiff_t>::max()))
    {
        throw std::bad_alloc();
    }
    return ::operator new(bytes);
}

void DisposeLarge(void* block, [[maybe_unused]] std::size_t bytes) noexcept
{
#if defined(__cpp_sized_deallocation)
    ::operator delete(block, bytes);
#else
    ::operator delete(block);
#endif
}

} // namespace

void* SmallBlockAllocator::Allocate(std::size_t bytes)
{
    if (bytes > kLargestSmallBlock)
    {
        return AllocateLarge(bytes);
    }
    const std::size_t sizeClass = ClassOf(bytes);
    ThreadCache& cache = threadCache;
    FreeBlock* block = cache.mHeads[sizeClass];
    if (block != nullptr) [[likely]]
    {
        cache.mHeads[sizeClass] = NextOf(block);
        --cache.mCounts[sizeClass];
    }
    else
    {
        block = TakeSlow(cache, sizeClass);
    }
    Unpoison(block, bytes);
    return block;
}

void SmallBlockAllocator::Dispose(void* block, std::size_t bytes) noexcept
{
    if (block == nullptr)
    {
        return;
    }
    if (bytes > kLargestSmallBlock)
    {
        DisposeLarge(block, bytes);
        return;
    }
    CheckDisposable(block, bytes);
    const std::size_t sizeClass = ClassOf(bytes);
    Poison(block, ClassBytes(sizeClass));
    auto* const freed = static_cast<FreeBlock*>(block);
    ThreadCache& cache = threadCache;
    if (cache.mState == CacheState::Live) [[likely]]
    {
        PushToCache(cache, freed, sizeClass);
    }
    else
    {
        DisposeSlow(cache, freed, sizeClass);
    }
}

std::size_t SmallBlockAllocator::ChunkBytes() noexcept
{
    return centralPool.mChunks.mBytes.load(std::memory_order_relaxed);
}

std::size_t SmallBlockAllocator::PooledBlocks(std::size_t bytes) noexcept
{
    if (bytes > kLargestSmallBlock)
    {
        return 0;
    }
    CentralList& list = centralPool.mLists[ClassOf(bytes)];
    const std::lock_guard lock(list.mMutex);
    return list.mCount;
}

} // namespace kestova::utility
