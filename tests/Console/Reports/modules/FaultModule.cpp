// A module for the in-process run's fault table: cases that exit, crash, signal the
// console, leave a thread running or print without flushing. Each fault sits between a
// case that passes before it and one that must never run after it.
#include "../../../modules/ModuleCase.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sched.h>
#include <sys/mman.h>
#include <thread>
#include <unistd.h>

namespace
{

using TeluvTestModules::Case;

void Pass() {}
void Fail()
{
    Teluv::ThrowTestFailure("1 == 2", "FaultModule", 20, "Fail");
}

void Skip()
{
    throw Teluv::TestSkipped(u"not here");
}

// Failed checks whose text reads like the lines the console writes for a crash or a
// timeout.
void LooksCrashed()
{
    throw Teluv::TestFailure(u"Crashed: signal 11 (Segmentation fault)");
}
void LooksTimedOut()
{
    throw Teluv::TestFailure(u"Timed out after 1 s");
}

void ExitZero()
{
    std::exit(0);
}
void ExitThree()
{
    std::exit(3);
}
// A real fault, on a page that allows no access; not a null pointer, which the sanitizers'
// checks would report before the store.
void Segfault()
{
    void* page = ::mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    *static_cast<volatile int*>(page) = 1;
}
// Deeper until the stack runs out: the handler then needs a stack of its own.
volatile bool gNeverTrue = false;
int Deeper(int depth)
{
    volatile char frame[1024];
    frame[0] = static_cast<char>(depth);
    if (gNeverTrue)
    {
        return frame[0];
    }
    return Deeper(depth + 1) + frame[0];
}
void OverflowTheStack()
{
    static_cast<void>(Deeper(0));
}
void Abort()
{
    std::abort();
}
void Terminate()
{
    ::kill(::getpid(), SIGTERM);
}
void Kill()
{
    ::kill(::getpid(), SIGKILL);
}

// Spins in this module's code for as long as the process lives: had the console unloaded
// the module at its end, the thread would run into unmapped code.
std::atomic<unsigned long> gSpins{0};
void LeaveAThread()
{
    std::thread(
        []
        {
            for (;;)
            {
                gSpins.fetch_add(1, std::memory_order_relaxed);
                ::sched_yield();
            }
        })
        .detach();
}

void Print()
{
    std::printf("printf from the case\n");
    std::cout << "std::cout from the case\n";
}

Teluv::Test* Around(const char* name, void (*fault)())
{
    auto* suite = new Teluv::TestSuite(name);
    suite->AddTest(new Case("First", Pass));
    suite->AddTest(new Case("Fault", fault));
    suite->AddTest(new Case("Never", Pass));
    return suite;
}

Teluv::Test* MakeFaults()
{
    auto* before = new Teluv::TestSuite("Before");
    before->AddTest(new Case("Pass", Pass));
    before->AddTest(new Case("Fail", Fail));

    auto* thread = new Teluv::TestSuite("Thread");
    thread->AddTest(new Case("Leave", LeaveAThread));
    thread->AddTest(new Case("After", Pass));

    // The summary an exit leaves counts the skipped case before it.
    auto* skipExit = new Teluv::TestSuite("SkipExit");
    skipExit->AddTest(new Case("First", Skip));
    skipExit->AddTest(new Case("Fault", ExitThree));
    skipExit->AddTest(new Case("Never", Pass));

    auto* lookalike = new Teluv::TestSuite("Lookalike");
    lookalike->AddTest(new Case("Crash", LooksCrashed));
    lookalike->AddTest(new Case("Timeout", LooksTimedOut));

    auto* print = new Teluv::TestSuite("Print");
    print->AddTest(new Case("Out", Print));
    print->AddTest(new Case("Next", Pass));

    auto* faults = new Teluv::TestSuite("Faults");
    faults->AddTest(before);
    faults->AddTest(Around("ExitZero", ExitZero));
    faults->AddTest(Around("ExitThree", ExitThree));
    faults->AddTest(Around("Segfault", Segfault));
    faults->AddTest(Around("Abort", Abort));
    faults->AddTest(Around("StackOverflow", OverflowTheStack));
    faults->AddTest(Around("Sigterm", Terminate));
    faults->AddTest(Around("Sigkill", Kill));
    faults->AddTest(skipExit);
    faults->AddTest(lookalike);
    faults->AddTest(thread);
    faults->AddTest(print);
    return faults;
}

const bool registered = []
{
    Teluv::TestRegistry::RegisterTest(u"faults", MakeFaults);
    return true;
}();

} // namespace
