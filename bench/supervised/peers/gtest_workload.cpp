// The supervised-run workloads for GoogleTest: WORKLOAD_CASES value-parameterised cases, so
// that gtest_discover_tests makes one CTest test, and so one process, per case.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

class Work : public ::testing::TestWithParam<int>
{
};

TEST_P(Work, Case)
{
#if WORKLOAD_KIND == 1
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
#elif WORKLOAD_KIND == 2
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(5);
    while (std::chrono::steady_clock::now() < end)
    {
    }
#endif
}

INSTANTIATE_TEST_SUITE_P(W, Work, ::testing::Range(0, WORKLOAD_CASES));
