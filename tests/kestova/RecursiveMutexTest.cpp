/*
 * Checks that a thread may lock the mutex repeatedly and that others get in only after as many
 * unlocks. The mutexes are const, so Lock and Unlock must be callable on a const object.
 */
#include <kestova/threads/RecursiveMutex.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace kestova::threads
{
namespace
{

TEST(RecursiveMutex, TheOwnerMayLockAgainAndOthersWaitForTheLastUnlock)
{
    const RecursiveMutex mutex;
    mutex.Lock(nullptr);
    mutex.Lock("again");

    std::atomic<bool> acquired{false};
    std::thread other(
        [&]
        {
            mutex.Lock(nullptr);
            acquired = true;
            mutex.Unlock();
        });
    mutex.Unlock();
    // One Lock is still held: the other thread cannot have it yet.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // The pause gives a mutex that lets go too early time to show it; a correct one passes however
    // the threads are scheduled.
    EXPECT_FALSE(acquired.load());
    mutex.Unlock();
    other.join();
    EXPECT_TRUE(acquired.load());
}

TEST(RecursiveMutex, KeepsACounterConsistentAcrossThreads)
{
    const RecursiveMutex mutex;
    // Deliberately not atomic: only the mutex protects it, and a lost increment leaves the sum
    // below 4 * 10000.
    long counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
    {
        threads.emplace_back(
            [&]
            {
                for (int i = 0; i < 10000; ++i)
                {
                    mutex.Lock(nullptr);
                    mutex.Lock(nullptr);
                    ++counter;
                    mutex.Unlock();
                    mutex.Unlock();
                }
            });
    }
    for (std::thread& thread : threads)
    {
        thread.join();
    }
    EXPECT_EQ(counter, 40000);
}

} // namespace
} // namespace kestova::threads
