// Tab completion of test paths on a large installed tree: a person presses Tab and the
// candidates must be there at once (well under 50 ms) whatever the tree's size.
#include "cli/Completion.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace
{

using TeluvConsole::Completion;

// `cases` shown names, 10 cases per group, 10 groups per suite: "Suite7.Group3.Case735".
Completion TreeOf(std::size_t cases)
{
    std::vector<std::string> names;
    names.reserve(cases);
    for (std::size_t index = 0; index < cases; ++index)
    {
        names.push_back("Suite" + std::to_string(index / 100) + ".Group" +
                        std::to_string(index / 10 % 10) + ".Case" + std::to_string(index));
    }
    Completion completion;
    completion.SetPaths(names);
    return completion;
}

void Complete(benchmark::State& state, const char* prefix)
{
    const Completion completion = TreeOf(static_cast<std::size_t>(state.range(0)));
    std::size_t candidates = 0;
    for (auto _ : state)
    {
        const std::vector<std::string> found = completion.Paths(prefix);
        candidates = found.size();
        benchmark::DoNotOptimize(found.data());
    }
    state.counters["candidates"] = static_cast<double>(candidates);
}

// The first Tab on an empty word: one candidate per top-level suite.
BENCHMARK_CAPTURE(Complete, EmptyWord, "")->Arg(0)->Arg(10000)->Arg(100000);
// A prefix that many suites share ("Suite1", "Suite10".."Suite19", ...).
BENCHMARK_CAPTURE(Complete, SharedPrefix, "suite1")->Arg(10000)->Arg(100000);
// The cases of one group: the second unit down.
BENCHMARK_CAPTURE(Complete, TwoLevels, "Suite42.Group3.")->Arg(10000)->Arg(100000);
BENCHMARK_CAPTURE(Complete, NoMatch, "Nothing.")->Arg(10000)->Arg(100000);

// Taking the installed names after a (re)load, which the console does once per change.
void SetPaths(benchmark::State& state)
{
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(TreeOf(static_cast<std::size_t>(state.range(0))));
    }
}
BENCHMARK(SetPaths)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
