#pragma once

// Death checks: the statement runs in a child process forked from the one running the
// case (the in-process runner or a worker), and the check judges how the child ended.
//
//   TELUV_CHECK_EXITS(Shutdown(3), 3);             // the child calls exit(3) or _exit(3)
//   TELUV_CHECK_KILLED(std::abort(), SIGABRT);     // a signal ends it
//   TELUV_CHECK_DEATH(Parse(nullptr), Contains("null input"));   // it exits with a status
//                                 // other than 0, or a signal ends it, and its standard
//                                 // error is accepted by the matcher (or holds the text)
//
// A statement that returns, or throws, has not died: the check fails with "(returned)" or
// "(threw an exception)". Each gets the message streamed after it, like every check.
//
// Limits, as of any check that forks without running the program again:
// - Only the thread that runs the check goes on in the child. A statement that needs
//   another thread (to take a lock it holds, or to do work) waits in the child forever;
//   locks other threads held at the fork stay locked there. Write death checks where the
//   case has started no threads, or make the statement need none of them.
// - The child's signal dispositions are the defaults, so that a crash ends it with its
//   signal rather than in a handler of the runner; its standard error goes to the check;
//   its standard output is the case's.
// - A child that calls exit() runs the exit handlers and static destructors it inherited;
//   use _exit() or a signal to leave the process's state alone.
// - The check waits for the child: a statement that never ends makes the case wait until
//   the run's --timeout, if any, ends the worker (and with it the child).
#include <Teluv/Checks/Matchers.h>
#include <Teluv/Checks/Report.h>
#include <Teluv/Checks/Values.h>
#include <Teluv/Checks/Verify.h>

#include <string>
#include <string_view>

namespace Teluv
{
namespace CheckSupport
{

// A child forked for a death check, as the parent and the child see it.
struct DeathRun
{
    int pid;          // 0 in the child, -1 when the fork failed
    int errors;       // the parent's end of the child's standard error
    int status;       // the parent's end of the pipe the child says it returned on; the
                      // child's end in the child
    int forkError;    // errno of a failed fork

    bool InChild() const noexcept { return pid == 0; }
};

// How the child ended.
struct DeathEnd
{
    bool forked;
    bool returned;    // the statement returned
    bool threw;       // the statement threw
    bool exited;      // it exited, with `code`
    int code;
    int signal;       // or this signal ended it
    std::string errors; // what it wrote to its standard error
    std::string forkError;
};

TELUV_API DeathRun StartDeath();
// In the child, after the statement: says it returned (or threw) and leaves at once.
[[noreturn]] TELUV_API void ChildReturned(const DeathRun& run, bool threw) noexcept;
// In the parent: waits for the child and reads what it wrote.
TELUV_API DeathEnd FinishDeath(const DeathRun& run);
// " (exited with 3)", " (killed by signal 6 (Aborted))", " (returned)" and the like, with
// its standard error when `withErrors`, as the pending failure after the check's text.
TELUV_API bool DeathFailed(const DeathEnd& end, bool withErrors);

} // namespace CheckSupport

namespace TELUV_DETAIL_LOCAL Detail
{

inline bool Died(const CheckSupport::DeathEnd& end)
{
    return end.forked && !end.returned && !end.threw && (end.signal != 0 || end.code != 0);
}

inline bool JudgeExits(const CheckSupport::DeathRun& run, int code)
{
    const CheckSupport::DeathEnd end = CheckSupport::FinishDeath(run);
    return end.forked && !end.returned && !end.threw && end.exited && end.code == code
               ? true
               : CheckSupport::DeathFailed(end, false);
}

inline bool JudgeKilled(const CheckSupport::DeathRun& run, int signal)
{
    const CheckSupport::DeathEnd end = CheckSupport::FinishDeath(run);
    return end.forked && !end.returned && !end.threw && !end.exited && end.signal == signal
               ? true
               : CheckSupport::DeathFailed(end, false);
}

template <class Expected>
bool JudgeDeath(const CheckSupport::DeathRun& run, const Expected& expected)
{
    const CheckSupport::DeathEnd end = CheckSupport::FinishDeath(run);
    bool accepted;
    if constexpr (IsMatcher<Expected>::value)
    {
        accepted = static_cast<bool>(expected.Match(std::string_view(end.errors)));
    }
    else
    {
        const auto text = TextViewOf(expected);
        accepted = text.has_value() && end.errors.find(*text) != std::string::npos;
    }
    return Died(end) && accepted ? true : CheckSupport::DeathFailed(end, true);
}

} // namespace Detail
} // namespace Teluv

// The statement runs in the child, which never comes back; the parent judges its end.
#define TELUV_DETAIL_DYING(mode, check, statement, judge, ...)                                     \
    switch (0)                                                                                     \
    case 0:                                                                                        \
    default:                                                                                       \
        if (const ::Teluv::CheckSupport::DeathRun teluvDetailDeath =                               \
                (TELUV_DETAIL_BEGIN(mode, check), ::Teluv::CheckSupport::StartDeath());            \
            teluvDetailDeath.InChild())                                                            \
        {                                                                                          \
            try                                                                                    \
            {                                                                                      \
                statement;                                                                         \
            }                                                                                      \
            catch (...)                                                                            \
            {                                                                                      \
                ::Teluv::CheckSupport::ChildReturned(teluvDetailDeath, true);                      \
            }                                                                                      \
            ::Teluv::CheckSupport::ChildReturned(teluvDetailDeath, false);                         \
        }                                                                                          \
        else if (::Teluv::CheckSupport::EndCheck(judge(teluvDetailDeath, __VA_ARGS__)))           \
        {                                                                                          \
        }                                                                                          \
        else                                                                                       \
            TELUV_DETAIL_REPORT()

#define TELUV_DETAIL_EXITS_TEXT(mode, text, statement, status)                                    \
    TELUV_DETAIL_DYING(mode, text, statement, ::Teluv::Detail::JudgeExits, (status))
#define TELUV_DETAIL_KILLED_TEXT(mode, text, statement, signal)                                    \
    TELUV_DETAIL_DYING(mode, text, statement, ::Teluv::Detail::JudgeKilled, (signal))
#define TELUV_DETAIL_DEATH_TEXT(mode, text, statement, ...)                                        \
    TELUV_DETAIL_DYING(mode, text, statement, ::Teluv::Detail::JudgeDeath, (__VA_ARGS__))
#define TELUV_DETAIL_EXITS(mode, statement, status)                                                \
    TELUV_DETAIL_EXITS_TEXT(mode, #statement " exits with " #status, statement, status)
#define TELUV_DETAIL_KILLED(mode, statement, signal)                                               \
    TELUV_DETAIL_KILLED_TEXT(mode, #statement " is killed by " #signal, statement, signal)
#define TELUV_DETAIL_DEATH(mode, statement, ...)                                                   \
    TELUV_DETAIL_DEATH_TEXT(mode, #statement " dies with standard error " #__VA_ARGS__, statement, \
                            __VA_ARGS__)

// The text is made here, before the arguments are expanded (SIGABRT stays SIGABRT).
#define TELUV_CHECK_EXITS(statement, status)                                                       \
    TELUV_DETAIL_EXITS_TEXT(TELUV_DETAIL_FATAL, #statement " exits with " #status, statement,      \
                            status)
#define TELUV_EXPECT_EXITS(statement, status)                                                      \
    TELUV_DETAIL_EXITS_TEXT(TELUV_DETAIL_EXPECTATION, #statement " exits with " #status,           \
                            statement, status)
#define TELUV_CHECK_KILLED(statement, signal)                                                      \
    TELUV_DETAIL_KILLED_TEXT(TELUV_DETAIL_FATAL, #statement " is killed by " #signal, statement,   \
                             signal)
#define TELUV_EXPECT_KILLED(statement, signal)                                                     \
    TELUV_DETAIL_KILLED_TEXT(TELUV_DETAIL_EXPECTATION, #statement " is killed by " #signal,        \
                             statement, signal)
#define TELUV_CHECK_DEATH(statement, ...)                                                          \
    TELUV_DETAIL_DEATH_TEXT(TELUV_DETAIL_FATAL,                                                    \
                            #statement " dies with standard error " #__VA_ARGS__, statement,       \
                            __VA_ARGS__)
#define TELUV_EXPECT_DEATH(statement, ...)                                                         \
    TELUV_DETAIL_DEATH_TEXT(TELUV_DETAIL_EXPECTATION,                                              \
                            #statement " dies with standard error " #__VA_ARGS__, statement,       \
                            __VA_ARGS__)
