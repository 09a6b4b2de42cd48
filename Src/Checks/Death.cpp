/*
 * Runs code that is expected to end its process in a forked child and tells the parent how that
 * child ended. StartDeath returns in both processes: the child gets pid 0 and the write end of a
 * status pipe, the parent the child's pid and two read ends. A child whose code comes back calls
 * ChildReturned, while the parent calls FinishDeath, which closes those read ends and reaps the
 * child. DeathFailed then words the result as the thread's pending failure.
 */
#include <Teluv/Checks/Death.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace Teluv::CheckSupport
{
namespace
{

void Close(int descriptor) noexcept
{
    if (descriptor >= 0)
    {
        ::close(descriptor);
    }
}

// Reads until end of file, which comes only once every copy of the write end is closed. An
// interrupted read is retried; any other error ends the text at what was read so far.
std::string ReadAll(int descriptor)
{
    std::string text;
    char buffer[4096];
    for (;;)
    {
        const ssize_t count = ::read(descriptor, buffer, sizeof buffer);
        if (count > 0)
        {
            text.append(buffer, static_cast<std::size_t>(count));
        }
        else if (count == 0 || errno != EINTR)
        {
            return text;
        }
    }
}

// The child is a process of its own now: the runner's signal handlers and blocked signals
// are not its.
void ResetSignals() noexcept
{
    struct sigaction defaults = {};
    defaults.sa_handler = SIG_DFL;
    sigemptyset(&defaults.sa_mask);
    for (int signal = 1; signal < NSIG; ++signal)
    {
        if (signal != SIGKILL && signal != SIGSTOP)
        {
            ::sigaction(signal, &defaults, nullptr);
        }
    }
    // Unblocked only after the handlers are reset, so that a signal held back until now cannot run
    // one of the runner's.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
}

} // namespace

DeathRun StartDeath()
{
    // What is buffered would otherwise be written twice, by the parent and by the child.
    std::fflush(nullptr);
    // With -1, Close skips a pipe that was never made.
    int errors[2] = {-1, -1};
    int status[2] = {-1, -1};
    if (::pipe2(errors, O_CLOEXEC) != 0 || ::pipe2(status, O_CLOEXEC) != 0)
    {
        // Saved first, since close may overwrite errno.
        const int error = errno;
        Close(errors[0]);
        Close(errors[1]);
        return DeathRun{-1, -1, -1, error};
    }
    const pid_t pid = ::fork();
    if (pid < 0)
    {
        const int error = errno;
        Close(errors[0]);
        Close(errors[1]);
        Close(status[0]);
        Close(status[1]);
        return DeathRun{-1, -1, -1, error};
    }
    if (pid == 0)
    {
        ResetSignals();
        ::dup2(errors[1], STDERR_FILENO);
        Close(errors[0]);
        Close(errors[1]);
        Close(status[0]);
        return DeathRun{0, -1, status[1], 0};
    }
    // While the parent held these write ends, its own ReadAll would never see end of file.
    Close(errors[1]);
    Close(status[1]);
    return DeathRun{pid, errors[0], status[0], 0};
}

// The mark tells a return from a plain exit: code that itself calls exit(0) leaves the pipe empty.
void ChildReturned(const DeathRun& run, bool threw) noexcept
{
    const char mark = threw ? 'T' : 'R';
    while (::write(run.status, &mark, 1) < 0 && errno == EINTR)
    {
    }
    ::_exit(0);
}

DeathEnd FinishDeath(const DeathRun& run)
{
    DeathEnd end{false, false, false, false, 0, 0, {}, {}};
    if (run.pid < 0)
    {
        end.forkError = std::strerror(run.forkError);
        return end;
    }
    end.forked = true;
    // Drained before waitpid: a child blocked on a full pipe would never exit.
    end.errors = ReadAll(run.errors);
    const std::string mark = ReadAll(run.status);
    Close(run.errors);
    Close(run.status);
    int status = 0;
    while (::waitpid(run.pid, &status, 0) < 0 && errno == EINTR)
    {
    }
    end.returned = mark == "R";
    end.threw = mark == "T";
    end.exited = WIFEXITED(status);
    end.code = end.exited ? WEXITSTATUS(status) : 0;
    end.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return end;
}

bool DeathFailed(const DeathEnd& end, bool withErrors)
{
    PendingFailure& failure = StartFailure();
    // Makes PrepareActive put the check's text in front, as in "text (exited with 3)".
    failure.afterText = true;
    Text& out = failure.description;
    out += " (";
    if (!end.forked)
    {
        out += "could not fork: ";
        out += end.forkError;
    }
    else if (end.returned)
    {
        out += "returned";
    }
    else if (end.threw)
    {
        out += "threw an exception";
    }
    else if (end.exited)
    {
        out += "exited with " + std::to_string(end.code);
    }
    else
    {
        const char* name = ::strsignal(end.signal);
        out += "killed by signal " + std::to_string(end.signal);
        if (name != nullptr)
        {
            out += " (";
            out += name;
            out += ')';
        }
    }
    if (withErrors && end.forked)
    {
        out += "; standard error ";
        Detail::AppendQuoted(out, Chars(end.errors), '"');
    }
    out += ')';
    return false;
}

} // namespace Teluv::CheckSupport
