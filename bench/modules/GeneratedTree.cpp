// A client module for the end-to-end benchmarks: a tree of TELUV_BENCH_CASES trivial cases,
// TELUV_BENCH_SUITE_SIZE to a suite, below one top-level suite "Bench". The tree is built in
// a loop rather than from one class per case, so that a million cases compile in seconds;
// each case is still an object of its own with its own name, as a hand-written one is.
//
// TELUV_BENCH_FAILING=1 makes every case fail its check (ThrowTestFailure).
//
// The first case also writes "first-case <ns>" to standard error, the CLOCK_MONOTONIC time
// at which it ran, so that a runner can measure the start-up to the first case.
#include <Teluv/UnitTesting.h>

#include <time.h>
#include <unistd.h>

#include <cstdio>

#ifndef TELUV_BENCH_CASES
#error "TELUV_BENCH_CASES must be defined"
#endif
#ifndef TELUV_BENCH_SUITE_SIZE
#define TELUV_BENCH_SUITE_SIZE 1000
#endif
#ifndef TELUV_BENCH_FAILING
#define TELUV_BENCH_FAILING 0
#endif

namespace
{

constexpr unsigned long kCases = TELUV_BENCH_CASES;
constexpr unsigned long kSuiteSize = TELUV_BENCH_SUITE_SIZE;

void StampFirstCase()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    char line[64];
    const int length =
        std::snprintf(line, sizeof line, "first-case %lld\n",
                      static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
    if (length > 0)
    {
        (void)!::write(STDERR_FILENO, line, static_cast<std::size_t>(length));
    }
}

#if TELUV_BENCH_FAILING
void Check()
{
    Teluv::ThrowTestFailure("value == expected", __FILE__, __LINE__, "Check");
}
#else
// A handful of distinct bodies, so that the cases do not all call one function.
void Check() {}
#endif

void First()
{
    StampFirstCase();
    Check();
}

void Second()
{
    Check();
}
void Third()
{
    Check();
}
void Fourth()
{
    Check();
}

constexpr Teluv::TestFunction::Function kBodies[] = {Second, Third, Fourth};

// Counts a zero-padded decimal number up by one in place, as a hand-written module's names
// cost nothing to make: formatting each with snprintf would cost more than installing it.
void Increment(char* digits, std::size_t count)
{
    for (std::size_t index = count; index-- > 0;)
    {
        if (digits[index] != '9')
        {
            ++digits[index];
            return;
        }
        digits[index] = '0';
    }
}

Teluv::Test* MakeTree()
{
    auto* bench = new Teluv::TestSuite("Bench");
    Teluv::TestSuite* suite = nullptr;
    char suiteName[] = "Suite0000";
    char caseName[] = "Case0000000";
    for (unsigned long index = 0; index < kCases; ++index)
    {
        if (index % kSuiteSize == 0)
        {
            if (index != 0)
            {
                Increment(suiteName + 5, 4);
            }
            suite = new Teluv::TestSuite(suiteName);
            bench->AddTest(suite);
        }
        suite->AddTest(new Teluv::TestFunction(Teluv::StdConstString(caseName),
                                               index == 0 ? First : kBodies[index % 3]));
        Increment(caseName + 4, 7);
    }
    return bench;
}

const bool registered = []
{
    Teluv::TestRegistry::RegisterTest(u"bench", MakeTree);
    return true;
}();

} // namespace
