#include "run/WorkerProcess.h"

#include "run/Capture.h"
#include "run/Claim.h"
#include "run/ProcessTree.h"
#include "run/ResultSpool.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace TeluvConsole
{
namespace
{

void Close(int& descriptor) noexcept
{
    if (descriptor >= 0)
    {
        ::close(descriptor);
        descriptor = -1;
    }
}

// Out of the way of the descriptors the worker is given (0 to 6), so that no dup2 of the
// spawn overwrites a source still to be dup'ed.
int High(int descriptor)
{
    const int high = ::fcntl(descriptor, F_DUPFD_CLOEXEC, 16);
    ::close(descriptor);
    return high;
}

// Every worker of this process that has not been reaped: the children to keep when what
// the others left is ended.
std::vector<pid_t>& Workers()
{
    static std::vector<pid_t> workers;
    return workers;
}

// Workers killed and not yet reaped.
std::vector<pid_t>& Stopped()
{
    static std::vector<pid_t> stopped;
    return stopped;
}

// A worker that dies leaves what its cases started (a daemon in a session of its own too)
// to this process, which ends it once the worker is reaped.
void Reaped(pid_t pid) noexcept
{
    std::vector<pid_t>& workers = Workers();
    workers.erase(std::remove(workers.begin(), workers.end(), pid), workers.end());
    ProcessTree::EndChildrenBut(workers);
}

std::string Failure(const char* what, int error)
{
    return std::string("cannot start a worker: ") + what + ": " + std::strerror(error);
}

} // namespace

bool WorkerProcess::Spawn(const Worker::Setup& setup, std::string& error)
{
    static const bool subreaper = (ProcessTree::BecomeSubreaper(), true);
    (void)subreaper;
    int commands[2];
    int wake[2];
    if (::pipe2(commands, O_CLOEXEC) != 0)
    {
        error = Failure("pipe", errno);
        return false;
    }
    if (::pipe2(wake, O_CLOEXEC) != 0)
    {
        error = Failure("pipe", errno);
        ::close(commands[0]);
        ::close(commands[1]);
        return false;
    }
    const int workerCommands = High(commands[0]);
    mCommands = High(commands[1]);
    mWake = High(wake[0]);
    const int workerWake = High(wake[1]);
    ::fcntl(mWake, F_SETFL, O_NONBLOCK);
    std::optional<std::string> directory;
    std::vector<char*> environment;
    for (const std::string& variable : setup.environment)
    {
        environment.push_back(const_cast<char*>(variable.c_str()));
        if (variable.rfind("TMPDIR=", 0) == 0 && variable.size() > 7)
        {
            directory = variable.substr(7);
        }
    }
    environment.push_back(nullptr);
    const char* in = setup.environment.empty() ? nullptr
                     : directory                ? directory->c_str()
                                                : "/tmp";
    mCaptureOut = CaptureFile::Create(error, "teluv-capture", in);
    mCaptureErr = mCaptureOut < 0 ? -1 : CaptureFile::Create(error, "teluv-capture", in);
    mSpool = mCaptureErr < 0 ? -1 : ResultSpool::Create(error);
    if (mSpool < 0)
    {
        ::close(workerCommands);
        ::close(workerWake);
        CloseAll();
        return false;
    }
    mSpool = High(mSpool);
    if (!mSpoolReader.Open(mSpool))
    {
        error = Failure("mmap", errno);
        ::close(workerCommands);
        ::close(workerWake);
        CloseAll();
        return false;
    }
    mCaptureOut = High(mCaptureOut);
    mCaptureErr = High(mCaptureErr);
    // Without a shared word the worker simply keeps its whole batch.
    mClaimDescriptor = Claim::CreateDescriptor();
    if (mClaimDescriptor >= 0)
    {
        mClaimDescriptor = High(mClaimDescriptor);
        mClaim = Claim::Map(mClaimDescriptor);
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, mCaptureOut, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, mCaptureErr, STDERR_FILENO);
    posix_spawn_file_actions_adddup2(&actions, workerCommands, Worker::kCommandDescriptor);
    posix_spawn_file_actions_adddup2(&actions, workerWake, Worker::kWakeDescriptor);
    posix_spawn_file_actions_adddup2(&actions, mSpool, Worker::kResultDescriptor);
    if (mClaim != nullptr)
    {
        posix_spawn_file_actions_adddup2(&actions, mClaimDescriptor, Worker::kClaimDescriptor);
    }

    // A group of its own: a terminal's Ctrl-C reaches the supervisor alone, which stops
    // the workers itself; and a case's stray processes go with the worker's group. A job
    // control stop arriving during the spawn would be held by the child, so the spawning
    // thread blocks it meanwhile and the child starts with nothing blocked.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGTSTP, SIGCHLD})
    {
        sigaddset(&defaults, signal);
    }
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK |
                                              POSIX_SPAWN_SETSIGDEF);

    const std::vector<std::string> arguments = Worker::Arguments(setup);
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
    {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);

    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTSTP);
    sigset_t saved;
    ::pthread_sigmask(SIG_BLOCK, &stop, &saved);
    const int spawned =
        ::posix_spawn(&mPid, "/proc/self/exe", &actions, &attributes, argv.data(),
                      setup.environment.empty() ? environ : environment.data());
    ::pthread_sigmask(SIG_SETMASK, &saved, nullptr);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(workerCommands);
    ::close(workerWake);
    if (spawned != 0)
    {
        mPid = -1;
        error = Failure("posix_spawn", spawned);
        CloseAll();
        return false;
    }
    Workers().push_back(mPid);
    mPidDescriptor = static_cast<int>(::syscall(SYS_pidfd_open, mPid, 0));
    if (mPidDescriptor < 0)
    {
        error = Failure("pidfd_open", errno);
        Kill();
        return false;
    }
    return true;
}

bool WorkerProcess::Send(const std::string& bytes)
{
    return mCommands >= 0 && Protocol::WriteAll(mCommands, bytes.data(), bytes.size());
}

bool WorkerProcess::Receive(Protocol::FrameBuffer& frames, bool& more)
{
    char buffer[65536];
    // The wake-up bytes say only that there is news; what they are does not matter.
    bool open = mWake >= 0;
    while (open)
    {
        const ssize_t got = ::read(mWake, buffer, sizeof buffer);
        if (got > 0 || (got < 0 && errno == EINTR))
        {
            continue;
        }
        open = got < 0 && errno == EAGAIN;
        break;
    }
    // A bounded amount at a time, so that the frames are dealt with (and their output let
    // go) as they are read, however much the worker has written meanwhile.
    mSpoolReader.Read(frames, 4 * sizeof buffer, more);
    return open;
}

void WorkerProcess::Signal(pid_t pid, int signal) const
{
    if (mPid > 0)
    {
        ::kill(pid > 0 ? pid : mPid, signal);
    }
}

void WorkerProcess::SignalGroup(int signal) const noexcept
{
    if (mPid > 0)
    {
        ::kill(-mPid, signal);
    }
}

int WorkerProcess::Reap()
{
    int status = 0;
    if (mPid > 0)
    {
        // The group holds what the worker's cases left running.
        ::kill(-mPid, SIGKILL);
        while (::waitpid(mPid, &status, 0) < 0 && errno == EINTR)
        {
        }
        Reaped(mPid);
        mPid = -1;
    }
    return status;
}

void WorkerProcess::Kill() noexcept
{
    std::vector<pid_t>& stopped = Stopped();
    if (mPid > 0)
    {
        ::kill(-mPid, SIGKILL);
        ::kill(mPid, SIGKILL);
        // Reaped later: a dying process takes a while to tear down, and many die side by
        // side rather than one after another.
        stopped.push_back(mPid);
        mPid = -1;
    }
    CloseAll();
    for (std::size_t k = 0; k < stopped.size();)
    {
        int status = 0;
        if (::waitpid(stopped[k], &status, WNOHANG) == stopped[k])
        {
            const pid_t pid = stopped[k];
            stopped.erase(stopped.begin() + static_cast<std::ptrdiff_t>(k));
            Reaped(pid);
            continue;
        }
        ++k;
    }
}

void WorkerProcess::ReapStopped() noexcept
{
    std::vector<pid_t>& stopped = Stopped();
    while (!stopped.empty())
    {
        const pid_t pid = stopped.back();
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR)
        {
        }
        stopped.pop_back();
        Reaped(pid);
    }
}

void WorkerProcess::CloseAll() noexcept
{
    Close(mPidDescriptor);
    Close(mCommands);
    Close(mWake);
    Close(mSpool);
    Close(mCaptureOut);
    Close(mCaptureErr);
    Close(mClaimDescriptor);
    Claim::Unmap(mClaim);
    mClaim = nullptr;
}

} // namespace TeluvConsole
