// Shards at scale: the console's Selection over generated case names, as the driver offers
// them (tree order, one Selects call per case). First a check of the arithmetic for 100,000
// cases over 64 and 1,000 shards (every case in exactly one shard, the union exactly the
// tree, sizes within one); it exits with 1 when that fails. Then the cost of choosing one
// shard's cases against the tree size, with Google Benchmark's complexity fit, beside the
// bare rule `index % count == shard` that GoogleTest applies to its test ids.
#include "run/Selection.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace
{

using TeluvConsole::CaseFilter;
using TeluvConsole::Selection;
using TeluvConsole::Shard;

constexpr std::size_t kSuiteSize = 1000;

// Names shaped as the benchmark modules' (modules/GeneratedTree.cpp).
const std::vector<Teluv::UTF16String>& Names(std::size_t count)
{
    static std::vector<Teluv::UTF16String> names;
    while (names.size() < count)
    {
        char text[64];
        const std::size_t index = names.size();
        std::snprintf(text, sizeof text, "root.Bench.Suite%04zu.Case%07zu", index / kSuiteSize,
                      index);
        names.emplace_back(text, text + std::char_traits<char>::length(text));
    }
    return names;
}

bool Check(std::size_t cases, std::size_t shards)
{
    const auto& all = Names(cases);
    std::vector<unsigned> owners(cases, 0);
    std::size_t smallest = cases;
    std::size_t largest = 0;
    for (std::size_t index = 0; index < shards; ++index)
    {
        const Selection selection({}, CaseFilter(), Shard{index, shards});
        Selection::Selector selector = selection.ForRun();
        std::size_t size = 0;
        for (std::size_t k = 0; k < cases; ++k)
        {
            if (selector.Selects(all[k], k))
            {
                ++owners[k];
                ++size;
            }
        }
        smallest = std::min(smallest, size);
        largest = std::max(largest, size);
    }
    const std::size_t missing = static_cast<std::size_t>(std::count(owners.begin(), owners.end(), 0u));
    const std::size_t twice = static_cast<std::size_t>(
        std::count_if(owners.begin(), owners.end(), [](unsigned n) { return n > 1; }));
    const bool good = missing == 0 && twice == 0 && largest - smallest <= 1;
    std::printf("check: %zu cases over %zu shards: %zu missing, %zu in more than one shard, "
                "shard sizes %zu to %zu: %s\n",
                cases, shards, missing, twice, smallest, largest, good ? "ok" : "FAILED");
    return good;
}

void Ranges(benchmark::internal::Benchmark* benchmark)
{
    for (long cases = 25000; cases <= 400000; cases *= 2)
    {
        benchmark->Arg(cases);
    }
    benchmark->Complexity(benchmark::oN);
}

// One shard's choice over the whole tree: what a listing or run of one shard pays.
void BM_ChooseShard(benchmark::State& state)
{
    const auto cases = static_cast<std::size_t>(state.range(0));
    const auto& all = Names(cases);
    const Selection selection({}, CaseFilter(), Shard{7, 64});
    for (auto _ : state)
    {
        Selection::Selector selector = selection.ForRun();
        for (std::size_t k = 0; k < cases; ++k)
        {
            benchmark::DoNotOptimize(selector.Selects(all[k], k));
        }
        benchmark::DoNotOptimize(selector.Kept());
    }
    state.SetComplexityN(state.range(0));
    state.counters["per_case"] = benchmark::Counter(
        static_cast<double>(cases), benchmark::Counter::kIsIterationInvariantRate |
                                        benchmark::Counter::kInvert);
}
BENCHMARK(BM_ChooseShard)->Apply(Ranges);

// The same with --filter 'Bench.Suite0*,-*7': every name goes through two globs.
void BM_ChooseShardFiltered(benchmark::State& state)
{
    const auto cases = static_cast<std::size_t>(state.range(0));
    const auto& all = Names(cases);
    CaseFilter filter;
    filter.Add("Bench.Suite0*,-*7");
    const Selection selection({}, filter, Shard{7, 64});
    for (auto _ : state)
    {
        Selection::Selector selector = selection.ForRun();
        for (std::size_t k = 0; k < cases; ++k)
        {
            benchmark::DoNotOptimize(selector.Selects(all[k], k));
        }
    }
    state.SetComplexityN(state.range(0));
    state.counters["per_case"] = benchmark::Counter(
        static_cast<double>(cases), benchmark::Counter::kIsIterationInvariantRate |
                                        benchmark::Counter::kInvert);
}
BENCHMARK(BM_ChooseShardFiltered)->Apply(Ranges);

// The list a supervisor takes: Selection::Cases, recording name and index of each case kept.
void BM_ShardCaseList(benchmark::State& state)
{
    const auto cases = static_cast<std::size_t>(state.range(0));
    const auto& all = Names(cases);
    const Selection selection({}, CaseFilter(), Shard{7, 64});
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(selection.Cases(
            [&](Teluv::CaseSelector& selector)
            {
                for (std::size_t k = 0; k < cases; ++k)
                {
                    selector.Selects(all[k], k);
                }
            }));
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ShardCaseList)->Apply(Ranges);

// The peer's rule alone, GoogleTest's `test_id % total_shards == shard_index`, as a floor.
void BM_BareRoundRobin(benchmark::State& state)
{
    const auto cases = static_cast<std::size_t>(state.range(0));
    for (auto _ : state)
    {
        std::size_t kept = 0;
        for (std::size_t k = 0; k < cases; ++k)
        {
            benchmark::DoNotOptimize(kept += (k % 64 == 7) ? 1 : 0);
        }
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_BareRoundRobin)->Apply(Ranges);

} // namespace

int main(int argc, char** argv)
{
    // Every check runs and prints, also after one failed.
    bool good = Check(100000, 64);
    good = Check(100000, 1000) && good;
    good = Check(5, 9) && good;
    if (!good)
    {
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
