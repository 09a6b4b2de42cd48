#pragma once

#include <kestova/Export.h>

#include <cstddef>
#include <new>

namespace kestova::utility
{

// The host's allocator for small, short-lived blocks such as string storage.
// Blocks up to kLargestSmallBlock bytes come from size classes 8 bytes apart, each a free
// list of blocks carved from larger chunks; larger ones come from the general heap.
// Small blocks carry no header (Dispose is told the size, which names the class), so a
// 22-byte request costs 24 bytes.
//
// Safe to call from any thread and at any moment of process life, static initialisation
// and destruction included; a block may be disposed of on a thread other than the one that
// allocated it.
//
// Every block is at least 8-aligned; a request whose size is a multiple of 16, and every
// large block, is aligned to alignof(std::max_align_t). An object needing more than 8 has a
// size that is a multiple of its alignment, so a block always suits an object of the
// requested size, and Allocator<T> always gets alignof(T).
class KESTOVA_API SmallBlockAllocator
{
public:
    static constexpr std::size_t kLargestSmallBlock = 256;

    // Never returns null: throws std::bad_alloc when no memory can be had.
    // A request for zero bytes yields a distinct, disposable block.
    static void* Allocate(std::size_t bytes);

    // `bytes` must be the count the block was allocated with. Null is ignored.
    static void Dispose(void* block, std::size_t bytes) noexcept;

    // Introspection for tests and diagnostics; cheap, at most one short lock.
    // Bytes taken from the general heap for chunks so far; chunks are never given back.
    static std::size_t ChunkBytes() noexcept;
    // Free blocks of the size class serving `bytes` that wait in the central pool, that is
    // in no thread's cache. Zero for sizes above kLargestSmallBlock.
    static std::size_t PooledBlocks(std::size_t bytes) noexcept;
};

// Standard allocator over SmallBlockAllocator, so containers and strings of the host
// draw their storage from it.
template <class T>
class Allocator
{
public:
    using value_type = T;

    Allocator() noexcept = default;
    template <class U>
    Allocator(const Allocator<U>&) noexcept
    {
    }

    T* allocate(std::size_t count)
    {
        if (count > static_cast<std::size_t>(-1) / sizeof(T))
        {
            throw std::bad_array_new_length();
        }
        return static_cast<T*>(SmallBlockAllocator::Allocate(count * sizeof(T)));
    }

    void deallocate(T* block, std::size_t count) noexcept
    {
        SmallBlockAllocator::Dispose(block, count * sizeof(T));
    }

    template <class U>
    friend bool operator==(const Allocator&, const Allocator<U>&) noexcept
    {
        return true;
    }
    // Not derived from == before C++20, and the headers are C++17 for client modules.
    template <class U>
    friend bool operator!=(const Allocator&, const Allocator<U>&) noexcept
    {
        return false;
    }
};

} // namespace kestova::utility
