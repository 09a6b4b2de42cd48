// Micro-benchmarks of the library's hot paths: what one listed or run case costs, piece by
// piece. Built from the library's objects, so the internal classes are reachable.
#include "Execution/TestRunner.h"
#include "Execution/TickCounter.h"
#include "Traversal/TestLister.h"
#include "Traversal/TestQualifier.h"

#include <Teluv/TestCaseBase.h>
#include <Teluv/TestContext.h>
#include <Teluv/TestFailure.h>
#include <Teluv/TestFunction.h>
#include <Teluv/TestSuite.h>
#include <TeluvFoundation/StdConstString.h>
#include <kestova/DescriptorOutputStream.h>
#include <kestova/oUTF16StringStream.h>
#include <kestova/utility/SmallBlockAllocator.h>
#include <kestova/utility/StringConversion.h>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace
{

using Teluv::TestCaseBase;
using Teluv::TestContext;
using Teluv::TestSuite;
using Teluv::UTF16String;

UTF16String Text(const char* ascii)
{
    return kestova::utility::AsciiToUTF16(ascii, std::char_traits<char>::length(ascii));
}

void Pass() {}

// "root" > "Bench" > "Suite0000" > `cases` cases named like the end-to-end modules' cases.
std::unique_ptr<TestSuite> MakeTree(std::size_t cases, void (*body)() = Pass)
{
    auto root = std::make_unique<TestSuite>("root");
    auto* bench = new TestSuite("Bench");
    root->AddTest(bench);
    auto* suite = new TestSuite("Suite0000");
    bench->AddTest(suite);
    char name[32];
    for (std::size_t index = 0; index < cases; ++index)
    {
        std::snprintf(name, sizeof name, "Case%07zu", index);
        suite->AddTest(new Teluv::TestFunction(Teluv::StdConstString(name), body));
    }
    return root;
}

// A qualifier that, at every case, forms the qualified name and the shown name: way 0 with
// copies, as a visitor outside the library must (CurrentPath() + Name(), RelativePath() +
// Name()); way 1 as the runner and the lister do (Qualify: in place, into kept storage).
class NameFormer : public Teluv::TestQualifier
{
public:
    explicit NameFormer(bool inPlace) : mInPlace(inPlace) {}

    bool VisitSelf(TestCaseBase& inTestCase) override
    {
        if (mInPlace)
        {
            const std::u16string_view shownName = Qualify(inTestCase, mQualifiedName);
            benchmark::DoNotOptimize(shownName.data());
            benchmark::DoNotOptimize(mQualifiedName.data());
            return true;
        }
        UTF16String qualifiedName = CurrentPath();
        qualifiedName += inTestCase.Name();
        const UTF16String shownName = RelativePath() + inTestCase.Name();
        benchmark::DoNotOptimize(qualifiedName.data());
        benchmark::DoNotOptimize(shownName.data());
        return true;
    }

private:
    bool mInPlace;
    UTF16String mQualifiedName;
};

// Per case: the qualified name ("root.Bench.Suite0000.Case0000001") and the shown name
// ("Bench.Suite0000.Case0000001"), in a walk of a suite of 1000 cases.
void BM_QualifiedName(benchmark::State& state)
{
    const std::size_t cases = 1000;
    const std::unique_ptr<TestSuite> root = MakeTree(cases);
    NameFormer former(state.range(0) != 0);
    for (auto _ : state)
    {
        root->Accept(former);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * cases));
}
BENCHMARK(BM_QualifiedName)->ArgName("inPlace")->Arg(0)->Arg(1);

// TestContext::IsSelected of a qualified name against `range(0)` target paths, of which only
// the last in the set's order selects it: the others differ from the name near its end, so
// each is compared almost to its last unit. The selecting one is "root." (deep = 0) or
// "root.bench.suite0000" (deep = 1), whose small letters fold-match the name's capitals.
void BM_IsSelected(benchmark::State& state)
{
    TestContext context;
    const std::size_t targets = static_cast<std::size_t>(state.range(0));
    char path[48];
    for (std::size_t index = 1; index < targets; ++index)
    {
        std::snprintf(path, sizeof path, "Bench.Suite0000.Case00000%02zu", index + 1);
        context.AddTargetPath(Text(path));
    }
    context.AddTargetPath(Text(state.range(1) != 0 ? "root.bench.suite0000" : ""));
    const UTF16String name = Text("root.Bench.Suite0000.Case0000001");
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(context.IsSelected(name));
    }
}
BENCHMARK(BM_IsSelected)
    ->ArgNames({"targets", "deep"})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Args({4, 1})
    ->Args({16, 1});

// Runs of the tree through the runner, verbose as test.run is, into an in-memory stream;
// per case. Each iteration is one run: a fresh runner, the context reset.
void RunEachIteration(benchmark::State& state, TestSuite& root, std::size_t cases)
{
    TestContext context;
    kestova::oUTF16StringStream out;
    context.SetTraceOut(out);
    for (auto _ : state)
    {
        out.Clear();
        context.AddTargetPath(UTF16String());
        context.SetVerbose(true);
        {
            Teluv::TestRunner runner(context);
            root.Accept(runner);
        }
        context.Reset();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * cases));
}

void BM_RunnerTrivialCase(benchmark::State& state)
{
    const std::size_t cases = static_cast<std::size_t>(state.range(0));
    RunEachIteration(state, *MakeTree(cases), cases);
}
BENCHMARK(BM_RunnerTrivialCase)->Arg(1000)->Arg(100000);

void Fail()
{
    Teluv::ThrowTestFailure("value == expected", "MicroBenchmarks.cpp", 42, "Fail");
}

// As above, every case failing its check.
void BM_RunnerFailingCase(benchmark::State& state)
{
    const std::size_t cases = 1000;
    RunEachIteration(state, *MakeTree(cases, Fail), cases);
}
BENCHMARK(BM_RunnerFailingCase);

// A listing of a suite of cases into an in-memory stream; per case.
void BM_ListerCase(benchmark::State& state)
{
    const std::size_t cases = 1000;
    const std::unique_ptr<TestSuite> root = MakeTree(cases);
    TestContext context;
    kestova::oUTF16StringStream out;
    context.SetTraceOut(out);
    for (auto _ : state)
    {
        out.Clear();
        context.AddTargetPath(UTF16String());
        Teluv::TestLister lister(context);
        root->Accept(lister);
        context.Reset();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * cases));
}
BENCHMARK(BM_ListerCase);

// TestContext::PrintSummary after a run of 1000 cases of which `range(0)` failed.
void BM_PrintSummary(benchmark::State& state)
{
    TestContext context;
    kestova::oUTF16StringStream out;
    context.SetTraceOut(out);
    const std::int64_t failed = state.range(0);
    char name[48];
    for (std::int64_t index = 0; index < 1000; ++index)
    {
        std::snprintf(name, sizeof name, "root.Bench.Suite0000.Case%07lld",
                      static_cast<long long>(index));
        if (index < failed)
        {
            context.AddFailedTest(Text(name));
        }
        else
        {
            context.AddPassedTest(Text(name));
        }
    }
    for (auto _ : state)
    {
        out.Clear();
        context.PrintSummary();
        benchmark::DoNotOptimize(out.View().data());
    }
}
BENCHMARK(BM_PrintSummary)->ArgName("failed")->Arg(0)->Arg(10)->Arg(1000);

// What the elapsed time of an empty case holds besides the call of its Run: the two
// counter reads (in ticks, as the run prints them) and the recording of the pass.
void BM_TwoTickReads(benchmark::State& state)
{
    std::uint64_t ticks = 0;
    for (auto _ : state)
    {
        const std::uint64_t start = Teluv::TickCounter::Read();
        ticks += Teluv::TickCounter::Read() - start;
    }
    state.counters["ticks"] = static_cast<double>(ticks) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_TwoTickReads);

void BM_RecordPass(benchmark::State& state)
{
    TestContext context;
    const UTF16String name = Text("root.Bench.Suite0000.Case0000001");
    std::size_t recorded = 0;
    std::uint64_t ticks = 0;
    for (auto _ : state)
    {
        const std::uint64_t start = Teluv::TickCounter::Read();
        context.AddPassedTest(name);
        ticks += Teluv::TickCounter::Read() - start;
        if (++recorded == 100000)
        {
            state.PauseTiming();
            context.Reset();
            recorded = 0;
            state.ResumeTiming();
        }
    }
    state.counters["ticks"] = static_cast<double>(ticks) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_RecordPass);

// One flushed line of the run's shape through the console's stream to /dev/null: the
// UTF-16 to UTF-8 conversion and one write(2).
void BM_DescriptorLine(benchmark::State& state)
{
    std::signal(SIGPIPE, SIG_IGN); // as the console does: the one-syscall path
    const int descriptor = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    {
        kestova::DescriptorOutputStream out(descriptor);
        const UTF16String line = Text("Running: Bench.Suite0000.Case0000001");
        for (auto _ : state)
        {
            out << line;
            kestova::EndLine(out);
        }
    }
    ::close(descriptor);
}
BENCHMARK(BM_DescriptorLine);

// The small-block allocator against the general heap: one block allocated and disposed of
// (the free-list fast path), and a batch of 1000 allocated and then all disposed of.
void BM_SmallBlockOne(benchmark::State& state)
{
    const std::size_t bytes = static_cast<std::size_t>(state.range(0));
    for (auto _ : state)
    {
        void* block = kestova::utility::SmallBlockAllocator::Allocate(bytes);
        benchmark::DoNotOptimize(block);
        kestova::utility::SmallBlockAllocator::Dispose(block, bytes);
    }
}
BENCHMARK(BM_SmallBlockOne)->Arg(24)->Arg(72)->Arg(256);

void BM_HeapOne(benchmark::State& state)
{
    const std::size_t bytes = static_cast<std::size_t>(state.range(0));
    for (auto _ : state)
    {
        void* block = ::operator new(bytes);
        benchmark::DoNotOptimize(block);
        ::operator delete(block);
    }
}
BENCHMARK(BM_HeapOne)->Arg(24)->Arg(72)->Arg(256);

void BM_SmallBlockBatch(benchmark::State& state)
{
    const std::size_t bytes = static_cast<std::size_t>(state.range(0));
    std::vector<void*> blocks(1000);
    for (auto _ : state)
    {
        for (void*& block : blocks)
        {
            block = kestova::utility::SmallBlockAllocator::Allocate(bytes);
        }
        benchmark::DoNotOptimize(blocks.data());
        for (void* block : blocks)
        {
            kestova::utility::SmallBlockAllocator::Dispose(block, bytes);
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * blocks.size()));
}
BENCHMARK(BM_SmallBlockBatch)->Arg(24)->Arg(72)->Arg(256);

void BM_HeapBatch(benchmark::State& state)
{
    const std::size_t bytes = static_cast<std::size_t>(state.range(0));
    std::vector<void*> blocks(1000);
    for (auto _ : state)
    {
        for (void*& block : blocks)
        {
            block = ::operator new(bytes);
        }
        benchmark::DoNotOptimize(blocks.data());
        for (void* block : blocks)
        {
            ::operator delete(block);
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * blocks.size()));
}
BENCHMARK(BM_HeapBatch)->Arg(24)->Arg(72)->Arg(256);

} // namespace

BENCHMARK_MAIN();
