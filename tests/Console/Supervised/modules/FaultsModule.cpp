// Cases that take their process down, hang, flood their output or leave processes behind,
// each followed by a passing case, for supervised runs that must go on past them.
#include "../../../modules/ModuleCase.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <utility>
#include <string>
#include <thread>
#include <sys/syscall.h>
#include <unistd.h>

namespace
{

using TeluvTestModules::Case;

volatile bool gForever = true;

int Recurse(int depth)
{
    volatile char frame[4096];
    frame[0] = static_cast<char>(depth);
    return gForever ? Recurse(depth + 1) + frame[0] : frame[0];
}

void Pass() {}

void Segfault()
{
    std::raise(SIGSEGV);
}

void Abort()
{
    std::abort();
}

void Exit3()
{
    std::exit(3);
}

#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TELUV_TEST_THREAD_SANITIZER 1
#endif
#endif

void ExitFromThread()
{
#ifdef TELUV_TEST_THREAD_SANITIZER
    // ThreadSanitizer's _exit finalises the run and waits on the thread that joins this
    // one; the system call is what _exit comes down to.
    std::thread([] { ::syscall(SYS_exit_group, 0); }).join();
#else
    std::thread([] { ::_exit(0); }).join();
#endif
}

void StackOverflow()
{
    Recurse(0);
}

// Where a case leaves what the test looks at: the directory in TELUV_FAULTS_DIR.
std::string Note(const char* name)
{
    const char* directory = std::getenv("TELUV_FAULTS_DIR");
    return std::string(directory != nullptr ? directory : ".") + "/" + name;
}

// Writes its process and group ids, then waits for ever.
void Hang()
{
    {
        std::ofstream(Note("hang.tmp")) << ::getpid() << ' ' << ::getpgrp() << '\n';
    }
    std::rename(Note("hang.tmp").c_str(), Note("hang.pid").c_str());
    for (;;)
    {
        ::pause();
    }
}

void HundredMegabytes()
{
    static char block[1 << 16];
    for (char& byte : block)
    {
        byte = 'x';
    }
    for (int k = 0; k < 1600; ++k)
    {
        std::fwrite(block, 1, sizeof block, stdout);
    }
}

void Megabyte()
{
    static char block[1 << 16];
    for (char& byte : block)
    {
        byte = 'm';
    }
    for (int k = 0; k < 16; ++k)
    {
        std::fwrite(block, 1, sizeof block, stdout);
    }
}

void Speaks()
{
    std::printf("to standard output\n");
    std::fprintf(stderr, "to standard error\n");
}

// A child that keeps the case's output open and outlives it, in a session of its own, out
// of its worker's process group.
void Leaks()
{
    int ready[2];
    if (::pipe(ready) != 0)
    {
        Teluv::ThrowTestFailure("pipe", "Faults", 5, "Leaks");
    }
    const pid_t child = ::fork();
    if (child == 0)
    {
        ::setsid();
        (void)!::write(ready[1], "r", 1);
        for (;;)
        {
            ::pause();
        }
    }
    ::close(ready[1]);
    char byte = 0;
    (void)!::read(ready[0], &byte, 1);
    ::close(ready[0]);
    std::ofstream(Note("leak.pid")) << child << '\n';
}

// A child that outlives the case with every descriptor closed.
void LeaksQuietly()
{
    int ready[2];
    if (::pipe(ready) != 0)
    {
        Teluv::ThrowTestFailure("pipe", "Faults", 4, "LeaksQuietly");
    }
    if (::fork() == 0)
    {
        const unsigned keep = static_cast<unsigned>(ready[1]);
        ::close_range(0, keep - 1, 0);
        ::close_range(keep + 1, ~0u, 0);
        // Told only once nothing else is open, so the case ends after that.
        (void)!::write(ready[1], "r", 1);
        ::close(ready[1]);
        for (;;)
        {
            ::pause();
        }
    }
    ::close(ready[1]);
    char byte = 0;
    (void)!::read(ready[0], &byte, 1);
    ::close(ready[0]);
}

// Fails on its first attempt and passes on later ones.
void Flaky()
{
    const std::string mark = Note("flaky.mark");
    if (std::ifstream(mark))
    {
        return;
    }
    std::ofstream(mark) << "tried\n";
    Teluv::ThrowTestFailure("first attempt", "Faults", 1, "Flaky");
}

void AlwaysFails()
{
    Teluv::ThrowTestFailure("every attempt", "Faults", 2, "AlwaysFails");
}

// Waits for its neighbour in the tree, which a worker holding both can only run if another
// worker takes it from the tail of this one's batch.
void Blocks()
{
    const std::string mark = Note("unblocked");
    for (int k = 0; k < 30000 && !std::ifstream(mark); ++k)
    {
        ::usleep(1000);
    }
    if (!std::ifstream(mark))
    {
        Teluv::ThrowTestFailure("the next case ran meanwhile", "Faults", 3, "Blocks");
    }
}

void Unblocks()
{
    std::ofstream(Note("unblocked")) << "done\n";
}

// Runs until the test lets it end, by making the file "released".
void WaitsForRelease()
{
    const std::string mark = Note("released");
    for (int k = 0; k < 60000 && !std::ifstream(mark); ++k)
    {
        ::usleep(1000);
    }
    if (!std::ifstream(mark))
    {
        Teluv::ThrowTestFailure("never released", "Faults", 4, "WaitsForRelease");
    }
}

// Fails once Hang runs in another worker: the failure limit is reached with a case running.
void FailsWhileHangRuns()
{
    for (int k = 0; k < 60000 && !std::ifstream(Note("hang.pid")); ++k)
    {
        ::usleep(1000);
    }
    Teluv::ThrowTestFailure("failed while Hang ran", "Faults", 5, "FailsWhileHangRuns");
}

// Appends its process and name to the file "started": the order each worker ran cases in.
template <char Name>
void NotesItsStart()
{
    std::ofstream(Note("started"), std::ios::app) << ::getpid() << ' ' << Name << '\n';
}

// What a case can do to the descriptors a worker talks to its supervisor through: 4 wakes
// the supervisor, 6 holds the frames.
void WritesGarbage()
{
    (void)!::write(6, "garbage that is no frame", 24);
}

void WritesAShortFrame()
{
    const unsigned length = 100;
    (void)!::write(6, &length, sizeof length);
}

void ClosesThem()
{
    ::close(4);
    ::close(6);
}

void ReplacesThem()
{
    int ends[2];
    if (::pipe(ends) != 0)
    {
        Teluv::ThrowTestFailure("pipe", "Faults", 6, "ReplacesThem");
    }
    ::dup2(ends[1], 4);
    ::dup2(ends[1], 6);
    ::close(ends[0]);
    ::close(ends[1]);
}

// A daemon, in a session of its own, that a case starts and then dies or hangs with; its
// process id goes to daemon.pid.
void StartDaemon()
{
    int ready[2];
    if (::pipe(ready) != 0)
    {
        Teluv::ThrowTestFailure("pipe", "Faults", 7, "StartDaemon");
    }
    if (::fork() == 0)
    {
        ::setsid();
        if (::fork() == 0)
        {
            {
                std::ofstream(Note("daemon.tmp")) << ::getpid() << '\n';
            }
            std::rename(Note("daemon.tmp").c_str(), Note("daemon.pid").c_str());
            (void)!::write(ready[1], "r", 1);
            for (;;)
            {
                ::pause();
            }
        }
        ::_exit(0);
    }
    ::close(ready[1]);
    char byte = 0;
    (void)!::read(ready[0], &byte, 1);
    ::close(ready[0]);
}

void DaemonThenCrash()
{
    StartDaemon();
    std::raise(SIGSEGV);
}

void DaemonThenHang()
{
    StartDaemon();
    for (;;)
    {
        ::pause();
    }
}

Teluv::TestSuite* Suite(const char* name,
                        std::initializer_list<std::pair<const char*, void (*)()>> cases)
{
    auto* suite = new Teluv::TestSuite(name);
    for (const auto& [caseName, body] : cases)
    {
        suite->AddTest(new Case(caseName, body));
    }
    return suite;
}

Teluv::Test* MakeFaults()
{
    Teluv::TestSuite* faults = Suite(
        "Faults", {{"Segfault", Segfault},
                   {"AfterSegfault", Pass},
                   {"Abort", Abort},
                   {"AfterAbort", Pass},
                   {"Exit3", Exit3},
                   {"AfterExit3", Pass},
                   {"ThreadExit", ExitFromThread},
                   {"AfterThreadExit", Pass},
                   {"StackOverflow", StackOverflow},
                   {"AfterStackOverflow", Pass}});
    faults->AddTest(Suite("Other", {{"Hang", Hang},
                                    {"Flood", HundredMegabytes},
                                    {"Speaks", Speaks},
                                    {"Leaks", Leaks},
                                    {"LeaksQuietly", LeaksQuietly},
                                    {"Last", Pass}}));
    return faults;
}

const bool registered = []
{
    Teluv::TestRegistry::RegisterTest(u"faults", MakeFaults);
    Teluv::TestRegistry::RegisterTest(
        u"retry",
        [] {
            return static_cast<Teluv::Test*>(
                Suite("Retry", {{"Flaky", Flaky}, {"AlwaysFails", AlwaysFails}, {"Steady", Pass}}));
        });
    Teluv::TestRegistry::RegisterTest(
        u"steal",
        []
        {
            return static_cast<Teluv::Test*>(Suite(
                "Steal", {{"Blocks", Blocks}, {"Unblocks", Unblocks}, {"A", Pass}, {"B", Pass},
                          {"C", Pass}, {"D", Pass}, {"E", Pass}, {"F", Pass}}));
        });
    Teluv::TestRegistry::RegisterTest(
        u"protocol",
        []
        {
            return static_cast<Teluv::Test*>(Suite(
                "Protocol", {{"Garbage", WritesGarbage}, {"AfterGarbage", Pass},
                             {"ShortFrame", WritesAShortFrame}, {"AfterShortFrame", Pass},
                             {"Closes", ClosesThem}, {"AfterCloses", Pass},
                             {"Replaces", ReplacesThem}, {"AfterReplaces", Pass}}));
        });
    Teluv::TestRegistry::RegisterTest(
        u"daemon",
        []
        {
            return static_cast<Teluv::Test*>(
                Suite("Daemon", {{"Crash", DaemonThenCrash}, {"Hang", DaemonThenHang}}));
        });
    // Output enough to notice where it is kept: 100 cases of 1 MiB each.
    Teluv::TestRegistry::RegisterTest(
        u"output",
        []
        {
            auto* suite = new Teluv::TestSuite("Output");
            for (int k = 0; k < 100; ++k)
            {
                suite->AddTest(new Case("Megabyte", Megabyte));
            }
            return static_cast<Teluv::Test*>(suite);
        });
    // A case that runs as long as the test wants.
    Teluv::TestRegistry::RegisterTest(
        u"slow",
        [] { return static_cast<Teluv::Test*>(Suite("Slow", {{"Quick", Pass}, {"Waits", WaitsForRelease}})); });
    Teluv::TestRegistry::RegisterTest(
        u"order",
        []
        {
            return static_cast<Teluv::Test*>(
                Suite("Order", {{"A", NotesItsStart<'A'>}, {"B", NotesItsStart<'B'>},
                                {"C", NotesItsStart<'C'>}, {"D", NotesItsStart<'D'>},
                                {"E", NotesItsStart<'E'>}, {"F", NotesItsStart<'F'>}}));
        });
    // A run to stop with a signal: one case done, one that waits for ever.
    Teluv::TestRegistry::RegisterTest(
        u"stop",
        [] { return static_cast<Teluv::Test*>(Suite("Stop", {{"Quick", Pass}, {"Hang", Hang}})); });
    // Under two workers, a case each: the first fails while the second hangs, the rest waits.
    Teluv::TestRegistry::RegisterTest(
        u"limit",
        []
        {
            return static_cast<Teluv::Test*>(Suite(
                "Limit", {{"Fails", FailsWhileHangRuns}, {"Hang", Hang}, {"A", Pass}, {"B", Pass}}));
        });
    return true;
}();

} // namespace
