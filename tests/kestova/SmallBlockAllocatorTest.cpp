/*
 * Tests an allocator that carves small blocks from chunks, keeps freed ones in a cache per thread
 * and shares them through a central pool. Blocks are filled with a pattern derived from a unique
 * id and checked before disposal, so double use shows as damage. On top of that come random
 * traffic, threads passing blocks to each other, and use while a thread or the whole process shuts
 * down. PooledBlocks and ChunkBytes describe the whole process, so tests work with differences or
 * first empty the pool. Allocate and Dispose must be given the same size.
 */
#include <kestova/UTF16String.h>
#include <kestova/utility/SmallBlockAllocator.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <limits>
#include <list>
#include <mutex>
#include <new>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
// Set by GCC. Clang is recognised through __has_feature, tested in a nested #if because a compiler
// without it could not parse the call.
#define KESTOVA_TEST_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KESTOVA_TEST_ADDRESS_SANITIZER 1
#endif
#endif

namespace kestova::utility
{
namespace
{

// Requests above this size go to the general heap; tests often run a little past it to cover both
// paths.
constexpr std::size_t kLargest = SmallBlockAllocator::kLargestSmallBlock;

// Every block gets its own byte pattern, so a block handed out twice, or a free list
// written into a live block, shows as damage.
unsigned char PatternByte(std::uint64_t id, std::size_t index)
{
    // Adding 1 keeps id 0 and index 0 from making a product zero. The shift then folds high bits
    // into the low byte, the only part returned.
    std::uint64_t mixed = (id + 1) * 0x9E3779B97F4A7C15u ^ (index + 1) * 0xC2B2AE3D27D4EB4Fu;
    mixed ^= mixed >> 29;
    return static_cast<unsigned char>(mixed);
}

void Fill(unsigned char* data, std::size_t bytes, std::uint64_t id)
{
    for (std::size_t i = 0; i < bytes; ++i)
    {
        data[i] = PatternByte(id, i);
    }
}

bool Holds(const unsigned char* data, std::size_t bytes, std::uint64_t id)
{
    for (std::size_t i = 0; i < bytes; ++i)
    {
        if (data[i] != PatternByte(id, i))
        {
            return false;
        }
    }
    return true;
}

// What the header promises: 8, and the strongest fundamental alignment for large blocks and
// for sizes that are multiples of 16 (the only sizes an object needing it can have).
std::size_t PromisedAlignment(std::size_t bytes)
{
    // A request of 22 bytes or of 0 is promised 8, one of 48 the full alignment, and so is
    // anything above kLargest.
    return bytes > kLargest || (bytes != 0 && bytes % 16 == 0) ? alignof(std::max_align_t) : 8;
}

bool IsAligned(const void* address, std::size_t alignment)
{
    return reinterpret_cast<std::uintptr_t>(address) % alignment == 0;
}

// Atomic, since blocks are created on several threads and two of them must never share a pattern.
std::atomic<std::uint64_t> nextId{0};

// A plain handle: copying it does not copy the storage. Whoever holds the last use must call
// Dispose exactly once.
struct Block
{
    unsigned char* mData = nullptr;
    std::size_t mBytes = 0;
    std::uint64_t mId = 0;
};

// Allocates and fills in one step, so a later Intact call has something to compare with. There is
// no null check; a failed allocation is expected to throw.
Block NewBlock(std::size_t bytes)
{
    const Block block{static_cast<unsigned char*>(SmallBlockAllocator::Allocate(bytes)), bytes,
                      nextId++};
    Fill(block.mData, bytes, block.mId);
    return block;
}

bool Intact(const Block& block)
{
    return Holds(block.mData, block.mBytes, block.mId);
}

void Dispose(const Block& block)
{
    SmallBlockAllocator::Dispose(block.mData, block.mBytes);
}

// Counts live blocks whose storage overlaps the next one by address; a zero-byte request
// still owns a block, so it counts as one byte.
std::size_t CountOverlaps(std::vector<Block> blocks)
{
    // The vector is a copy, so sorting leaves the caller's order alone. Addresses are compared as
    // integers, because < on pointers into unrelated blocks has no specified result.
    std::sort(blocks.begin(), blocks.end(),
              [](const Block& left, const Block& right)
              {
                  return reinterpret_cast<std::uintptr_t>(left.mData) <
                         reinterpret_cast<std::uintptr_t>(right.mData);
              });
    std::size_t overlaps = 0;
    for (std::size_t i = 1; i < blocks.size(); ++i)
    {
        const Block& previous = blocks[i - 1];
        // A 24-byte block at 1000 ends at 1024: a neighbour at 1024 is fine, one at 1016 counts as
        // an overlap.
        if (reinterpret_cast<std::uintptr_t>(previous.mData) +
                std::max<std::size_t>(previous.mBytes, 1) >
            reinterpret_cast<std::uintptr_t>(blocks[i].mData))
        {
            ++overlaps;
        }
    }
    return overlaps;
}

// Live blocks under random traffic of allocations and disposals; every block is checked
// before it is disposed of, and the live ones at the end.
class BlockSet
{
public:
    explicit BlockSet(std::uint64_t seed) : mRandom(seed) {}
    // Lets a vector of sets grow. The moved-from block list is empty, so the old object disposes
    // of nothing.
    BlockSet(BlockSet&&) = default;
    BlockSet(const BlockSet&) = delete;
    BlockSet& operator=(const BlockSet&) = delete;
    // Disposes without checking, so a test has to read Damaged() before the set goes away.
    ~BlockSet()
    {
        for (const Block& block : mBlocks)
        {
            Dispose(block);
        }
    }

    void Add(std::size_t bytes)
    {
        const Block block = NewBlock(bytes);
        if (!IsAligned(block.mData, PromisedAlignment(bytes)))
        {
            ++mMisaligned;
        }
        mBlocks.push_back(block);
    }

    // Three allocations to two disposals, so the set grows while blocks are reused.
    void Churn(std::size_t operations, std::size_t largestRequest)
    {
        std::uniform_int_distribution<std::size_t> size(0, largestRequest);
        for (std::size_t i = 0; i < operations; ++i)
        {
            // Remainders 0, 1 and 2 allocate, 3 and 4 dispose. 20000 operations thus leave about
            // 12000 - 8000 = 4000 more blocks alive. An empty set always allocates, which also
            // keeps the modulo below from dividing by zero.
            if (mBlocks.empty() || mRandom() % 5 < 3)
            {
                Add(size(mRandom));
            }
            else
            {
                DisposeAt(mRandom() % mBlocks.size());
            }
        }
    }

    // Adds the damage found at disposal to a fresh scan of the live blocks, which is not stored,
    // so calling it twice counts nothing twice.
    std::size_t Damaged() const
    {
        return mDamaged + static_cast<std::size_t>(std::count_if(mBlocks.begin(), mBlocks.end(),
                                                                 [](const Block& block)
                                                                 { return !Intact(block); }));
    }

    std::size_t Misaligned() const { return mMisaligned; }
    const std::vector<Block>& Blocks() const { return mBlocks; }

private:
    void DisposeAt(std::size_t index)
    {
        const Block block = mBlocks[index];
        if (!Intact(block))
        {
            ++mDamaged;
        }
        Dispose(block);
        // The last entry fills the gap, so removal takes constant time but changes the order. The
        // handle was copied above, and removing the last entry itself works too.
        mBlocks[index] = mBlocks.back();
        mBlocks.pop_back();
    }

    // Seeded by the constructor, so the sequence of sizes and choices repeats from run to run.
    std::mt19937_64 mRandom;
    std::vector<Block> mBlocks;
    std::size_t mDamaged = 0;
    std::size_t mMisaligned = 0;
};

// On a fresh thread, whose cache is empty, allocates as many blocks of `bytes` as the central
// pool holds, and so gets exactly the pooled blocks. Returns their addresses; they go back.
std::set<const void*> DrainCentralPool(std::size_t bytes)
{
    std::set<const void*> drained;
    std::thread(
        [&]
        {
            // The count is read before anything is taken. It stays right only while no other
            // thread uses this size.
            std::vector<void*> blocks(SmallBlockAllocator::PooledBlocks(bytes));
            for (void*& block : blocks)
            {
                block = SmallBlockAllocator::Allocate(bytes);
            }
            // Disposal starts only after the last allocation; otherwise one block could be handed
            // out twice and another never seen.
            for (void* block : blocks)
            {
                drained.insert(block);
                SmallBlockAllocator::Dispose(block, bytes);
            }
        })
        .join();
    return drained;
}

TEST(SmallBlockAllocator, EveryBlockKeepsItsContentsAmongInterleavedAllocationsAndDisposals)
{
    // Three blocks of every size across the small limit come first, so that the random traffic
    // starts with all sizes alive.
    BlockSet blocks(1);
    for (std::size_t bytes = 0; bytes <= kLargest + 64; ++bytes)
    {
        for (int copy = 0; copy < 3; ++copy)
        {
            blocks.Add(bytes);
        }
    }
    blocks.Churn(20000, kLargest + 64);

    EXPECT_EQ(blocks.Damaged(), 0u);
    EXPECT_EQ(blocks.Misaligned(), 0u);
    EXPECT_EQ(CountOverlaps(blocks.Blocks()), 0u);
}

TEST(SmallBlockAllocator, ADisposedBlockServesTheNextRequestOfItsSize)
{
    // Covers zero, both sides of multiples of 8 and sizes in between. Nothing else may allocate
    // between Dispose and the second Allocate, since the block freed last is expected back first.
    for (const std::size_t bytes : {0, 1, 8, 9, 22, 24, 100, 255, 256})
    {
        SCOPED_TRACE(bytes);
        void* const first = SmallBlockAllocator::Allocate(bytes);
        SmallBlockAllocator::Dispose(first, bytes);
        void* const second = SmallBlockAllocator::Allocate(bytes);
        EXPECT_EQ(second, first);
        SmallBlockAllocator::Dispose(second, bytes);
    }
}

TEST(SmallBlockAllocator, TwentyTwoByteRequestsCostAboutTwentyFourBytesOfChunk)
{
    constexpr std::size_t kBytes = 22;
    constexpr std::size_t kCount = 16384;
    // Blocks left free by earlier tests would cost nothing: take those of the central pool
    // and more than a thread cache holds first.
    std::vector<void*> blocks(SmallBlockAllocator::PooledBlocks(kBytes) + 256);
    for (void*& block : blocks)
    {
        block = SmallBlockAllocator::Allocate(kBytes);
    }
    // Measured only after the free blocks are used up, so the growth belongs to the requests that
    // follow.
    const std::size_t before = SmallBlockAllocator::ChunkBytes();
    for (std::size_t i = 0; i < kCount; ++i)
    {
        blocks.push_back(SmallBlockAllocator::Allocate(kBytes));
    }
    const std::size_t grown = SmallBlockAllocator::ChunkBytes() - before;
    for (void* block : blocks)
    {
        SmallBlockAllocator::Dispose(block, kBytes);
    }

    // Most of them needed new chunks (the rest of the current one may serve some). A quarter
    // on top covers chunk headers and the unused end of the newest chunk; a block header or
    // 32-byte spacing would not fit.
    EXPECT_GE(grown, kCount * 24 / 2);
    // Rounded up to 24 bytes, 16384 blocks need 393216. The limits are 196608 and 491520, while a
    // spacing of 32 bytes would take 524288.
    EXPECT_LE(grown, kCount * 24 * 5 / 4);
}

TEST(SmallBlockAllocator, LargeRequestsComeFromTheGeneralHeap)
{
    for (const std::size_t bytes : {kLargest + 1, std::size_t{1000}, std::size_t{1} << 20})
    {
        SCOPED_TRACE(bytes);
        const std::size_t chunkBytes = SmallBlockAllocator::ChunkBytes();
        const Block block = NewBlock(bytes);
        // Unchanged chunk bytes show that the request bypassed the small-block chunks.
        EXPECT_EQ(SmallBlockAllocator::ChunkBytes(), chunkBytes);
        EXPECT_TRUE(IsAligned(block.mData, alignof(std::max_align_t)));
        EXPECT_TRUE(Intact(block));
        Dispose(block);
    }
}

TEST(SmallBlockAllocator, ZeroByteRequestsYieldDistinctDisposableBlocks)
{
    std::vector<void*> blocks(16);
    for (void*& block : blocks)
    {
        block = SmallBlockAllocator::Allocate(0);
        EXPECT_NE(block, nullptr);
    }
    // All sixteen are alive together, so each needs an address of its own; the set would merge
    // equal ones.
    EXPECT_EQ(std::set<void*>(blocks.begin(), blocks.end()).size(), blocks.size());
    for (void* block : blocks)
    {
        SmallBlockAllocator::Dispose(block, 0);
    }
}

TEST(SmallBlockAllocator, DisposingOfNullLeavesTheSizeClassIntact)
{
    for (const std::size_t bytes : {std::size_t{0}, std::size_t{8}, kLargest, kLargest + 1})
    {
        SCOPED_TRACE(bytes);
        // Were null put on a free list, one of the next two allocations would return it. That is
        // why two are made.
        SmallBlockAllocator::Dispose(nullptr, bytes);
        const Block first = NewBlock(bytes);
        const Block second = NewBlock(bytes);
        EXPECT_NE(first.mData, nullptr);
        EXPECT_NE(second.mData, nullptr);
        EXPECT_NE(first.mData, second.mData);
        EXPECT_TRUE(Intact(first));
        Dispose(first);
        Dispose(second);
    }
}

TEST(SmallBlockAllocator, ImpossibleRequestsThrowBadAlloc)
{
    constexpr std::size_t kMax = std::numeric_limits<std::size_t>::max();
    // Sizes this close to the limit would wrap to a small number if a header or rounding were
    // added carelessly; kMax rounded up to a multiple of 8 becomes 0.
    for (const std::size_t bytes : {kMax, kMax - 4095, kMax / 2 + 1})
    {
        SCOPED_TRACE(bytes);
        EXPECT_THROW(SmallBlockAllocator::Allocate(bytes), std::bad_alloc);
    }
    // Here the element count fits but the byte count does not: with 64 bits, 2^63 elements of 2
    // bytes wrap to 0. The adaptor must notice this before it multiplies.
    EXPECT_THROW(Allocator<char16_t>().allocate(kMax / 2 + 1), std::bad_array_new_length);
}

TEST(SmallBlockAllocator, BlocksSuitAnyObjectOfTheRequestedSize)
{
    std::vector<std::size_t> sizes;
    std::vector<void*> blocks;
    // Blocks stay allocated through all four rounds, so each round gets different addresses to
    // check.
    for (int round = 0; round < 4; ++round)
    {
        for (std::size_t bytes = 0; bytes <= kLargest + 32; ++bytes)
        {
            void* const block = SmallBlockAllocator::Allocate(bytes);
            EXPECT_TRUE(IsAligned(block, PromisedAlignment(bytes))) << bytes << " bytes";
            sizes.push_back(bytes);
            blocks.push_back(block);
        }
    }
    for (std::size_t i = 0; i < blocks.size(); ++i)
    {
        SmallBlockAllocator::Dispose(blocks[i], sizes[i]);
    }

    // As large as its own alignment, so an array of it has a multiple of that size. With an
    // alignment of 16, the counts below ask for 16 to 384 bytes.
    struct alignas(std::max_align_t) Wide
    {
        unsigned char mBytes[alignof(std::max_align_t)];
    };
    for (std::size_t count = 1; count <= 24; ++count)
    {
        const std::vector<Wide, Allocator<Wide>> wides(count);
        EXPECT_TRUE(IsAligned(wides.data(), alignof(Wide))) << count << " elements";
    }
}

TEST(SmallBlockAllocator, BlocksKeepTheirAlignmentAcrossChunkEnds)
{
    // Blocks 8 mod 16 long interleaved with 16-byte ones, all kept, over a few dozen chunks:
    // a chunk end that left the cursor 8 off would misalign the next 16-byte blocks.
    constexpr std::size_t kOddBytes = 248;
    constexpr std::size_t kEvenBytes = 16;
    std::vector<void*> odd;
    std::vector<void*> even;
    std::size_t misaligned = 0;
    // Two MiB beyond the present total. Nothing is freed inside the loop, so free blocks run out,
    // the total has to grow and the loop ends.
    const std::size_t until = SmallBlockAllocator::ChunkBytes() + (std::size_t{2} << 20);
    while (SmallBlockAllocator::ChunkBytes() < until)
    {
        // One round takes 4 * 248 + 32 * 16 = 1504 bytes, or roughly 1400 rounds for the two MiB.
        for (int i = 0; i < 4; ++i)
        {
            odd.push_back(SmallBlockAllocator::Allocate(kOddBytes));
            misaligned += IsAligned(odd.back(), PromisedAlignment(kOddBytes)) ? 0 : 1;
        }
        for (int i = 0; i < 32; ++i)
        {
            even.push_back(SmallBlockAllocator::Allocate(kEvenBytes));
            misaligned += IsAligned(even.back(), PromisedAlignment(kEvenBytes)) ? 0 : 1;
        }
    }
    EXPECT_EQ(misaligned, 0u);
    for (void* block : odd)
    {
        SmallBlockAllocator::Dispose(block, kOddBytes);
    }
    for (void* block : even)
    {
        SmallBlockAllocator::Dispose(block, kEvenBytes);
    }
}

TEST(SmallBlockAllocator, ConcurrentThreadsKeepTheirBlocksIntactAndApart)
{
    constexpr std::size_t kThreads = 8;
    std::vector<BlockSet> sets;
    for (std::size_t t = 0; t < kThreads; ++t)
    {
        // Different seeds give each thread its own mixture of sizes.
        sets.emplace_back(100 + t);
    }
    std::vector<std::thread> threads;
    for (BlockSet& set : sets)
    {
        // The threads hold references into the vector, so it must not grow from here on.
        threads.emplace_back([&set] { set.Churn(20000, kLargest + 64); });
    }
    for (std::thread& thread : threads)
    {
        thread.join();
    }

    std::vector<Block> all;
    for (const BlockSet& set : sets)
    {
        // Read only after all joins, hence without a lock.
        EXPECT_EQ(set.Damaged(), 0u);
        EXPECT_EQ(set.Misaligned(), 0u);
        all.insert(all.end(), set.Blocks().begin(), set.Blocks().end());
    }
    // Checked across all sets together: this finds one block given to two threads even if neither
    // damaged it.
    EXPECT_EQ(CountOverlaps(all), 0u);
    // The sets, and the blocks of all threads, are disposed of here, on this thread.
}

TEST(SmallBlockAllocator, BlocksMayBeDisposedOfOnAnotherThread)
{
    constexpr int kProducers = 4;
    constexpr int kConsumers = 4;
    constexpr std::size_t kBlocksEach = 20000;

    std::mutex mutex;
    std::condition_variable arrived;
    std::deque<Block> queue;
    // Guarded by the mutex like the queue. Zero tells consumers that nothing more will come.
    int producing = kProducers;
    std::atomic<std::size_t> consumed{0};
    std::atomic<std::size_t> damaged{0};

    std::vector<std::thread> threads;
    for (int p = 0; p < kProducers; ++p)
    {
        threads.emplace_back(
            [&, p]
            {
                std::mt19937_64 random(200 + p);
                std::uniform_int_distribution<std::size_t> size(0, kLargest + 64);
                for (std::size_t i = 0; i < kBlocksEach; ++i)
                {
                    const Block block = NewBlock(size(random));
                    // Taken after the block is allocated and filled, so producers run the
                    // allocator concurrently rather than one at a time.
                    const std::lock_guard lock(mutex);
                    queue.push_back(block);
                    arrived.notify_one();
                }
                const std::lock_guard lock(mutex);
                --producing;
                // Wakes every consumer, as all of them may have to leave once the last producer is
                // done.
                arrived.notify_all();
            });
    }
    for (int c = 0; c < kConsumers; ++c)
    {
        threads.emplace_back(
            [&]
            {
                for (;;)
                {
                    std::unique_lock lock(mutex);
                    arrived.wait(lock, [&] { return !queue.empty() || producing == 0; });
                    // The wait ended with an empty queue, so production is over; queued blocks are
                    // always consumed first.
                    if (queue.empty())
                    {
                        return;
                    }
                    const Block block = queue.front();
                    queue.pop_front();
                    // Released early so that checking and disposal run in parallel with the other
                    // threads.
                    lock.unlock();
                    if (!Intact(block))
                    {
                        ++damaged;
                    }
                    Dispose(block);
                    ++consumed;
                }
            });
    }
    for (std::thread& thread : threads)
    {
        thread.join();
    }

    // 4 * 20000 = 80000 blocks, none lost and none taken twice.
    EXPECT_EQ(consumed.load(), kProducers * kBlocksEach);
    EXPECT_EQ(damaged.load(), 0u);
}

TEST(SmallBlockAllocator, BlocksDisposedOfOnAConsumerThreadServeTheProducerAgain)
{
    constexpr std::size_t kBytes = 104;
    constexpr std::size_t kBlocks = 100000;
    // Bounds the queue, so the producer cannot run far ahead and must live on blocks the consumer
    // has freed.
    constexpr std::size_t kInFlight = 64;

    std::mutex mutex;
    std::condition_variable changed;
    std::deque<void*> queue;
    bool finished = false;
    const std::size_t chunkBytes = SmallBlockAllocator::ChunkBytes();

    std::thread consumer(
        [&]
        {
            for (;;)
            {
                std::unique_lock lock(mutex);
                changed.wait(lock, [&] { return !queue.empty() || finished; });
                if (queue.empty())
                {
                    return;
                }
                void* const block = queue.front();
                queue.pop_front();
                // One condition variable serves both directions: a removal may be what the
                // producer waits for, an insertion what the consumer waits for.
                changed.notify_all();
                lock.unlock();
                SmallBlockAllocator::Dispose(block, kBytes);
            }
        });
    for (std::size_t i = 0; i < kBlocks; ++i)
    {
        void* const block = SmallBlockAllocator::Allocate(kBytes);
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return queue.size() < kInFlight; });
        queue.push_back(block);
        changed.notify_all();
    }
    {
        const std::lock_guard lock(mutex);
        // Set under the mutex, so the consumer cannot miss it between testing its condition and
        // going to sleep.
        finished = true;
        changed.notify_all();
    }
    // All disposals are finished after this. The growth allowed below is 100000 * 104 / 20 =
    // 520000 bytes, the room of 5000 blocks.
    consumer.join();

    // Never more than a few hundred blocks are live or cached; had the consumer kept what it
    // disposed of, the producer would have needed chunks for all of them.
    EXPECT_LT(SmallBlockAllocator::ChunkBytes() - chunkBytes, kBlocks * kBytes / 20);
}

TEST(SmallBlockAllocator, AnExitingThreadReturnsItsCachedBlocksToTheCentralPool)
{
    constexpr std::size_t kBytes = 232;
    // Forty blocks held at the same time, hence forty different addresses. They are kept only for
    // comparison once disposed of.
    std::vector<const void*> cached(40);
    std::thread(
        [&]
        {
            for (const void*& block : cached)
            {
                block = SmallBlockAllocator::Allocate(kBytes);
            }
            for (const void* block : cached)
            {
                SmallBlockAllocator::Dispose(const_cast<void*>(block), kBytes);
            }
        })
        .join();

    // Runs after the first thread has ended. A block left behind in its cache would be missing
    // from this set.
    const std::set<const void*> drained = DrainCentralPool(kBytes);
    for (const void* block : cached)
    {
        EXPECT_TRUE(drained.contains(block)) << block << " stranded";
    }
}

// Shared by the destructor and the test, so that both refer to the same size class.
constexpr std::size_t kLateBytes = 248;

struct LateReport
{
    bool mRan = false;
    bool mIntact = false;
    bool mNewBlockIntact = false;
    const void* mDisposed = nullptr;
};
// Global, because the destructor that fills it runs while its thread is ending. The test reads it
// only after the join.
LateReport lateReport;

// A thread-local object constructed before its thread first uses the allocator is destroyed
// after the allocator has retired that thread's cache.
struct LateThreadLocalUser
{
    Block mBlock;

    ~LateThreadLocalUser()
    {
        // A user that was never given a block has nothing to report.
        if (mBlock.mData == nullptr)
        {
            return;
        }
        lateReport.mRan = true;
        // Checked before disposal, after which the allocator may reuse the storage.
        lateReport.mIntact = Intact(mBlock);
        lateReport.mDisposed = mBlock.mData;
        Dispose(mBlock);
        // Allocation must work without a cache as well, not only disposal.
        const Block fresh = NewBlock(kLateBytes);
        lateReport.mNewBlockIntact = Intact(fresh);
        Dispose(fresh);
    }
};

TEST(SmallBlockAllocator, ThreadLocalDestructorsRunningAfterTheCacheIsRetiredStillWork)
{
    std::thread(
        []
        {
            // Constructed before the call below touches the allocator. Thread-local objects are
            // destroyed in reverse order, so this one outlives the cache; swapping the two lines
            // would lose the case under test.
            thread_local LateThreadLocalUser user;
            user.mBlock = NewBlock(kLateBytes);
        })
        .join();

    // If the destructor did not run, the other fields would hold only their initial values.
    ASSERT_TRUE(lateReport.mRan);
    EXPECT_TRUE(lateReport.mIntact);
    EXPECT_TRUE(lateReport.mNewBlockIntact);
    // Disposed of after the cache was retired, the block must have gone to the central pool.
    EXPECT_TRUE(DrainCentralPool(kLateBytes).contains(lateReport.mDisposed));
}

// Built during static initialisation, before main, and destroyed after main, when the main
// thread's cache is already retired. A fault then can no longer fail a test, so it aborts
// the process, which fails whichever test ran in it.
class StaticUser
{
public:
    static constexpr std::size_t kBytes = 40;

    // Draws an id from nextId, which is constant-initialised and therefore ready before any
    // constructor runs.
    StaticUser() : mBlock(NewBlock(kBytes)) {}

    ~StaticUser()
    {
        // Recorded before Dispose, since the contents may not be read afterwards. The verdict
        // waits until both blocks have been tried.
        const bool intact = Intact(mBlock);
        Dispose(mBlock);
        const Block fresh = NewBlock(kBytes);
        const bool freshIntact = Intact(fresh);
        Dispose(fresh);
        if (!intact || !freshIntact)
        {
            std::fputs("SmallBlockAllocator: a block was damaged during static destruction\n",
                       stderr);
            std::abort();
        }
    }

    bool BlockIntact() const { return Intact(mBlock); }

private:
    Block mBlock;
};

// Defined at namespace scope, since its lifetime around main is what is being tested.
const StaticUser staticUser;

TEST(SmallBlockAllocator, BlocksAllocatedDuringStaticInitialisationSurviveIntoMain)
{
    EXPECT_TRUE(staticUser.BlockIntact());
}

TEST(SmallBlockAllocatorAdaptor, UTF16StringsKeepTheirContentsAndReturnTheirStorage)
{
    UTF16String text;
    std::u16string expected;
    for (int i = 0; i < 600; ++i)
    {
        // Runs through a to z and starts over: index 25 gives z, index 26 gives a again.
        const auto unit = static_cast<char16_t>(u'a' + i % 26);
        text += unit;
        expected += unit;
        // Compared after each append, so a mistake while moving to larger storage is caught at the
        // length where it happens.
        ASSERT_EQ(std::u16string_view(text.data(), text.size()), expected) << i;
    }
    UTF16String copy = text;
    copy.erase(10);
    text.clear();
    // Gives up the original's storage while the copy is still in use; the ten units left in the
    // copy must not change.
    text.shrink_to_fit();
    EXPECT_EQ(std::u16string_view(copy.data(), copy.size()), expected.substr(0, 10));

    const char16_t* storage = nullptr;
    std::size_t bytes = 0;
    {
        // The inner scope destroys the string and so frees its storage. Only address and size are
        // kept, and the address is never dereferenced.
        const UTF16String name(u"ShortTestName");
        storage = name.data();
        // The terminator lives in the same block.
        bytes = (name.capacity() + 1) * sizeof(char16_t);
    }
    // The size must match what the string requested. The block it just freed should then be the
    // first one returned.
    void* const reused = SmallBlockAllocator::Allocate(bytes);
    EXPECT_EQ(reused, storage);
    SmallBlockAllocator::Dispose(reused, bytes);
}

TEST(SmallBlockAllocatorAdaptor, ContainersGrowAndRebindThroughIt)
{
    // Growth to 10000 elements of 8 bytes moves the storage from small blocks to the general heap.
    std::vector<std::uint64_t, Allocator<std::uint64_t>> squares;
    for (std::uint64_t i = 0; i < 10000; ++i)
    {
        squares.push_back(i * i);
    }
    for (std::uint64_t i = 0; i < squares.size(); ++i)
    {
        ASSERT_EQ(squares[i], i * i);
    }

    // A list allocates nodes rather than ints, so it has to rebind the allocator to its own node
    // type.
    std::list<int, Allocator<int>> numbers;
    for (int i = 0; i < 1000; ++i)
    {
        numbers.push_back(i);
    }
    // Freeing every second node leaves 1, 3, 5 up to 999, which makes 500 numbers.
    numbers.remove_if([](int n) { return n % 2 == 0; });
    int expected = 1;
    for (const int n : numbers)
    {
        ASSERT_EQ(n, expected);
        expected += 2;
    }
    EXPECT_EQ(numbers.size(), 500u);
}

TEST(SmallBlockAllocatorDeathTest, MisuseOfFreeBlocksIsReportedUnderAddressSanitizer)
{
#if !defined(KESTOVA_TEST_ADDRESS_SANITIZER)
    GTEST_SKIP() << "free blocks are poisoned only under AddressSanitizer";
#else
    // Has the death-test child run the test program anew instead of continuing from a bare fork,
    // which suits a process that has already started threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Each entry runs in a child process of its own, so one misuse cannot disturb the next.
    struct Misuse
    {
        const char* mName;
        void (*mCommit)();
    };
    const Misuse misuses[] = {
        {"write after dispose",
         []
         {
             // volatile keeps the compiler from dropping an access whose result is never used.
             auto* const block =
                 static_cast<volatile unsigned char*>(SmallBlockAllocator::Allocate(40));
             SmallBlockAllocator::Dispose(const_cast<unsigned char*>(block), 40);
             block[3] = 1;
         }},
        {"read past the request",
         []
         {
             // Byte 22 lies just past the request but inside the 24 bytes reserved for it, so the
             // unused tail has to be poisoned too.
             auto* const block =
                 static_cast<volatile unsigned char*>(SmallBlockAllocator::Allocate(22));
             (void)block[22];
         }},
        {"write into a zero-byte block",
         []
         {
             // A zero-byte request owns a block, yet none of its bytes may be touched.
             auto* const block =
                 static_cast<volatile unsigned char*>(SmallBlockAllocator::Allocate(0));
             block[0] = 1;
         }},
        {"dispose twice",
         []
         {
             void* const block = SmallBlockAllocator::Allocate(40);
             SmallBlockAllocator::Dispose(block, 40);
             SmallBlockAllocator::Dispose(block, 40);
         }},
    };
    for (const Misuse& misuse : misuses)
    {
        SCOPED_TRACE(misuse.mName);
        // The child must die and its error output must contain this text, so a crash for another
        // reason does not pass.
        EXPECT_DEATH(misuse.mCommit(), "use-after-poison");
    }
#endif
}

} // namespace
} // namespace kestova::utility
