// The parts of the library that threads share: the driver's creation under its lock and
// the small-block allocator beneath every string. Built with ThreadSanitizer (the tsan
// preset), a data race here fails the test.
#include "Support/DriverRuns.h"
#include "Support/TestCases.h"

#include <kestova/oUTF16StringStream.h>

#include <gtest/gtest.h>

#include <latch>
#include <thread>
#include <vector>

namespace
{

constexpr std::size_t kThreads = 8;
constexpr int kCycles = 100;

Teluv::Test* MakeThreads()
{
    return TeluvTesting::Suite("Threads", {new TeluvTesting::Case("One")});
}

// Starts the threads together, each calling `work` with its index, and waits for them all.
template <class Work>
void AllAtOnce(Work work)
{
    std::latch start(kThreads);
    std::vector<std::thread> threads;
    for (std::size_t index = 0; index < kThreads; ++index)
    {
        threads.emplace_back(
            [&, index]
            {
                start.arrive_and_wait();
                work(index);
            });
    }
    for (std::thread& thread : threads)
    {
        thread.join();
    }
}

class DriverThreads : public TeluvHardening::DriverTest
{
};

TEST_F(DriverThreads, EveryStartStopCycleMakesOneDriverForThreadsThatAskAtOnce)
{
    const TeluvHardening::ScopedRegistration registration(u"threads", MakeThreads);
    TeluvHardening::RecordingObserver observer;
    Teluv::TestDriver::SetRunObserver(&observer);
    for (int cycle = 0; cycle < kCycles && !HasFailure(); ++cycle)
    {
        std::vector<Teluv::TestDriver*> seen(kThreads, nullptr);
        AllAtOnce(
            [&](std::size_t index)
            {
                // Strings made and dropped on every thread keep the allocator busy meanwhile.
                const Teluv::UTF16String name = u"thread " + Teluv::UTF16String(index + 1, u'+');
                seen[index] = Teluv::TestDriver::Instance();
                const Teluv::UTF16String copy = name + name;
                EXPECT_EQ(copy.size(), 2 * name.size());
            });
        for (Teluv::TestDriver* driver : seen)
        {
            ASSERT_EQ(driver, seen[0]);
        }
        ASSERT_NE(seen[0], nullptr);

        // The driver another thread made serves this one, with a tree of its own.
        Teluv::TestRegistry::InstallRegisteredTests();
        kestova::oUTF16StringStream out;
        seen[0]->Context().SetTraceOut(out);
        seen[0]->Run(u"Threads");
        ASSERT_EQ(observer.testsRun, 1u);
        observer.outcomes.clear();

        // Stopped by every thread at once: one of them destroys it, the others find none.
        AllAtOnce([](std::size_t) { Teluv::TestDriver::Terminate(); });
    }
    EXPECT_EQ(observer.finished, kCycles);
}

} // namespace
