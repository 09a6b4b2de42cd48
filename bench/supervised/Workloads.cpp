// The supervised-run workloads as a client module: TELUV_SUPERVISED_CASES cases under one
// suite "Work", each sleeping 5 ms (sleep), spinning 5 ms on the processor (spin), doing
// nothing (empty) or writing 1 MiB to its standard output (output), as TELUV_SUPERVISED_WORK
// says. peers/ holds the same for GoogleTest and
// Criterion.
#include <Teluv/UnitTesting.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#ifndef TELUV_SUPERVISED_CASES
#error "TELUV_SUPERVISED_CASES must be defined"
#endif

namespace
{

#define TELUV_SLEEP 1
#define TELUV_SPIN 2
#define TELUV_EMPTY 3
#define TELUV_OUTPUT 4

void Work()
{
#if TELUV_SUPERVISED_WORK == TELUV_SLEEP
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
#elif TELUV_SUPERVISED_WORK == TELUV_SPIN
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(5);
    while (std::chrono::steady_clock::now() < end)
    {
    }
#elif TELUV_SUPERVISED_WORK == TELUV_OUTPUT
    static const std::string mebibyte = []
    {
        std::string line(63, 'x');
        line += '\n';
        std::string text;
        while (text.size() < (1u << 20))
        {
            text += line;
        }
        return text;
    }();
    std::fwrite(mebibyte.data(), 1, mebibyte.size(), stdout);
#endif
}

Teluv::Test* MakeWork()
{
    auto* work = new Teluv::TestSuite("Work");
    for (unsigned long index = 0; index < TELUV_SUPERVISED_CASES; ++index)
    {
        char name[32];
        std::snprintf(name, sizeof name, "Case%07lu", index);
        work->AddTest(new Teluv::TestFunction(Teluv::StdConstString(name), Work));
    }
    return work;
}

const bool registered = []
{
    Teluv::TestRegistry::RegisterTest(u"work", MakeWork);
    return true;
}();

} // namespace
