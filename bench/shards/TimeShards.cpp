// Shards by time against round-robin: 1,000 cases of log-normal durations (median 5 ms)
// with a few of 2 s, over 8 shards, as the console cuts them from recorded durations
// (PartitionByTime) and as today's k mod N does. Pure computation over the partition: the
// expected time of each shard is the sum of its cases' durations. Prints, per seed and as
// the median over the seeds, the slowest shard against the mean shard.
#include "run/Selection.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <numeric>
#include <optional>
#include <random>
#include <vector>

namespace
{

using std::chrono::microseconds;

struct Figures
{
    double byTime;
    double byTimeNoisy; // cut by one run's durations, measured by the next run's
    double roundRobin;
};

double SlowestOverMean(const std::vector<std::int64_t>& shards)
{
    const double total = static_cast<double>(std::accumulate(shards.begin(), shards.end(), std::int64_t{0}));
    return static_cast<double>(*std::max_element(shards.begin(), shards.end())) /
           (total / static_cast<double>(shards.size()));
}

Figures Measure(unsigned seed, std::size_t cases, std::size_t longCases, std::size_t count)
{
    std::mt19937_64 random(seed);
    std::lognormal_distribution<double> durations(std::log(5000.0), 1.0); // microseconds
    std::vector<std::int64_t> times(cases);
    for (std::int64_t& time : times)
    {
        time = static_cast<std::int64_t>(durations(random));
    }
    // The slow cases sit anywhere in the tree.
    std::uniform_int_distribution<std::size_t> where(0, cases - 1);
    for (std::size_t index = 0; index < longCases; ++index)
    {
        times[where(random)] = 2'000'000;
    }

    std::vector<std::optional<microseconds>> recorded;
    for (const std::int64_t time : times)
    {
        recorded.emplace_back(microseconds(time));
    }
    const TeluvConsole::TimePartition partition = TeluvConsole::PartitionByTime(recorded, count);
    // The next run's times: each case within about 20% of its last one.
    std::lognormal_distribution<double> noise(0.0, 0.2);
    std::vector<std::int64_t> byTime(count, 0);
    std::vector<std::int64_t> byTimeNoisy(count, 0);
    std::vector<std::int64_t> roundRobin(count, 0);
    for (std::size_t position = 0; position < cases; ++position)
    {
        byTime[partition.shardOf[position]] += times[position];
        byTimeNoisy[partition.shardOf[position]] +=
            static_cast<std::int64_t>(static_cast<double>(times[position]) * noise(random));
        roundRobin[position % count] += times[position];
    }
    return {SlowestOverMean(byTime), SlowestOverMean(byTimeNoisy), SlowestOverMean(roundRobin)};
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main()
{
    constexpr std::size_t kCases = 1000;
    constexpr std::size_t kLong = 5;
    constexpr std::size_t kShards = 8;
    std::vector<double> byTime;
    std::vector<double> byTimeNoisy;
    std::vector<double> roundRobin;
    std::printf("%zu cases (log-normal, median 5 ms, sigma 1; %zu of 2 s) over %zu shards: "
                "slowest shard / mean shard\n", kCases, kLong, kShards);
    for (unsigned seed = 1; seed <= 9; ++seed)
    {
        const Figures figures = Measure(seed, kCases, kLong, kShards);
        std::printf("  seed %u: --shard-by time %.4fx (next run's times %.4fx), round-robin "
                    "%.4fx\n",
                    seed, figures.byTime, figures.byTimeNoisy, figures.roundRobin);
        byTime.push_back(figures.byTime);
        byTimeNoisy.push_back(figures.byTimeNoisy);
        roundRobin.push_back(figures.roundRobin);
    }
    std::printf("median of 9: --shard-by time %.4fx (next run's times %.4fx), round-robin %.4fx\n",
                Median(byTime), Median(byTimeNoisy), Median(roundRobin));
    // The bar the partition must clear: a failure here is a regression, not noise.
    return Median(byTime) <= 1.15 ? 0 : 1;
}
