// A host that starts and stops the library, or loads and unloads a client module, a
// thousand times: every cycle works, and after a warm-up the process holds no more memory
// than before.
#include "Support/DriverRuns.h"
#include "Support/MemoryProbe.h"
#include "Support/TestCases.h"

#include <kestova/console/CommandRegistry.h>
#include <kestova/oUTF16StringStream.h>

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdio>
#include <string>

namespace
{

using TeluvHardening::MemorySnapshot;
using TeluvHardening::RecordingObserver;
using TeluvHardening::TakeMemorySnapshot;
using TeluvTesting::Case;

constexpr int kWarmUpCycles = 50;
constexpr int kCycles = 1000;

// A cycle that kept a single small block would draw 8,000 bytes from the allocator over
// the thousand cycles: more than the free pool and the unused end of the newest chunk hold
// in this executable (a few kilobytes), so the allocator would need a new chunk, and none is
// allowed. One object kept on the heap per cycle would be 32,000 bytes at least; the heap
// bound leaves room only for the heap's own bookkeeping.
constexpr std::size_t kChunkGrowthBound = 0;
constexpr std::size_t kHeapGrowthBound = 1024;

Teluv::Test* MakeCycle()
{
    return TeluvTesting::Suite(
        "Cycle",
        {new Case("Pass"), new Case("Fail", [](Teluv::TestContext&)
                                    { Teluv::ThrowTestFailure("no", "Cycle", 1, "Fail"); })});
}

std::size_t Growth(std::size_t before, std::size_t after)
{
    return after > before ? after - before : 0;
}

class Lifecycle : public TeluvHardening::DriverTest
{
protected:
    // Runs `cycle` for the warm-up, then kCycles times between two snapshots. The heap is
    // compared only when `heapComparable`.
    template <class Cycle>
    void ExpectFlatMemory(Cycle cycle, bool heapComparable = true)
    {
        for (int index = 0; index < kWarmUpCycles; ++index)
        {
            cycle();
        }
        const MemorySnapshot before = TakeMemorySnapshot();
        for (int index = 0; index < kCycles && !HasFailure(); ++index)
        {
            cycle();
        }
        const MemorySnapshot after = TakeMemorySnapshot();

        std::printf("[ measured ] %d cycles: chunk bytes %zu -> %zu, pooled bytes %zu -> %zu, "
                    "heap bytes %zu -> %zu\n",
                    kCycles, before.chunkBytes, after.chunkBytes, before.pooledBytes,
                    after.pooledBytes, before.heapBytes, after.heapBytes);
        EXPECT_LE(Growth(before.chunkBytes, after.chunkBytes), kChunkGrowthBound);
        if (heapComparable)
        {
            EXPECT_LE(Growth(before.heapBytes, after.heapBytes), kHeapGrowthBound);
        }
    }

    RecordingObserver observer;
};

TEST_F(Lifecycle, AThousandStartRunStopCyclesKeepWorkingInFlatMemory)
{
    const TeluvHardening::ScopedRegistration registration(u"cycle", MakeCycle);
    Teluv::TestDriver::SetRunObserver(&observer);
    int cycles = 0;
    ExpectFlatMemory(
        [&]
        {
            Teluv::UnitTesting::Initialize();
            Teluv::TestRegistry::InstallRegisteredTests();
            kestova::oUTF16StringStream out;
            // As the host's console runs it.
            kestova::console::CommandRegistry::Execute(u"test.run Cycle", out);
            Teluv::UnitTesting::Terminate();
            ++cycles;
            ASSERT_EQ(observer.finished, cycles);
            ASSERT_EQ(observer.testsRun, 2u);
            ASSERT_EQ(observer.testsFailed, 1u);
            // What the observer keeps is this test's, not the library's.
            observer.outcomes.clear();
            ASSERT_FALSE(kestova::console::CommandRegistry::IsRegistered(u"test.run"));
        });
    EXPECT_EQ(cycles, kWarmUpCycles + kCycles);
}

// AddressSanitizer's interceptor of __cxa_atexit registers an exit handler of its own, for
// no library, next to every one a module registers, so under it the process's list of exit
// handlers grows by some 64 bytes with every load. That heap is not this library's: under
// AddressSanitizer only the allocator's chunks are compared.
TEST_F(Lifecycle, AThousandLoadRunUnloadCyclesOfAModuleKeepWorkingInFlatMemory)
{
    Teluv::TestDriver::SetRunObserver(&observer);
    int cycles = 0;
    ExpectFlatMemory(
        [&]
        {
            void* module = ::dlopen(TELUV_LIFECYCLE_MODULE, RTLD_NOW | RTLD_LOCAL);
            ASSERT_NE(module, nullptr) << ::dlerror();
            Teluv::TestRegistry::InstallRegisteredTests();
            kestova::oUTF16StringStream out;
            Teluv::TestDriver* driver = Teluv::TestDriver::Instance();
            driver->Context().SetTraceOut(out);
            driver->Run(u"Lifecycle");
            // The module's test goes with the driver before its code goes with the module.
            Teluv::TestDriver::Terminate();
            ASSERT_EQ(::dlclose(module), 0) << ::dlerror();
            ++cycles;
            ASSERT_EQ(observer.finished, cycles);
            ASSERT_EQ(observer.testsRun, 1u);
            observer.outcomes.clear();
            ASSERT_EQ(::dlopen(TELUV_LIFECYCLE_MODULE, RTLD_NOW | RTLD_NOLOAD), nullptr)
                << "the module stayed loaded";
        },
        !TeluvHardening::kAddressSanitizer);
    EXPECT_EQ(cycles, kWarmUpCycles + kCycles);

    // The unloaded module withdrew its registration: installing now calls no factory of it.
    Teluv::TestRegistry::InstallRegisteredTests();
    kestova::oUTF16StringStream out;
    Teluv::TestDriver::Instance()->Context().SetTraceOut(out);
    Teluv::TestDriver::Instance()->Run(u"Lifecycle");
    EXPECT_EQ(observer.testsRun, 0u);
}

} // namespace
