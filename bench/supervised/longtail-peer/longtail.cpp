// W5 for GoogleTest: 960 cases of 5 ms, then 10 of 1 s, as bench/supervised/LongTail.cpp.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

class Tail : public ::testing::TestWithParam<int>
{
};

TEST_P(Tail, Case)
{
    std::this_thread::sleep_for(GetParam() < 960 ? std::chrono::milliseconds(5)
                                                 : std::chrono::milliseconds(1000));
}

INSTANTIATE_TEST_SUITE_P(W, Tail, ::testing::Range(0, 970));
