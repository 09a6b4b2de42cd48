/*
 * Starts a program on three pipes, gathers what it writes and reports how it ended. RunProcess
 * goes through RunProcessWithEnvironment, which settles where the program keeps its state and
 * hands over to Run. Run prepares the argument and environment arrays before fork; the parent then
 * moves input and output through one poll loop until both outputs end, and reaps the child last. A
 * pipe end set to -1 counts as closed, and the loop relies on that.
 */
#include "Support/Process.h"

#include "Support/TemporaryDirectory.h"

#include <algorithm>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace TeluvTesting
{
namespace
{

void Pipe(int ends[2])
{
    // Close-on-exec keeps the pipes' own descriptors out of the program; if it held the write end
    // of its own standard input, it would never see the input end.
    if (::pipe2(ends, O_CLOEXEC) != 0)
    {
        throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
    }
}

long long NowMilliseconds()
{
    // The monotonic clock keeps a deadline in place when the system time is set. 2 s and 345678901
    // ns give 2345.
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// `environ` with the changes applied, as execve takes it. Made before fork, which leaves
// the child nothing to allocate.
std::vector<std::string> ChangedEnvironment(const std::vector<std::string>& changes)
{
    std::vector<std::string> result;
    const auto nameOf = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
    for (char** entry = environ; *entry != nullptr; ++entry)
    {
        const std::string name = nameOf(*entry);
        bool changed = false;
        for (const std::string& change : changes)
        {
            // An inherited entry is dropped for a setting and for a removal alike. With A=1 and
            // B=2 inherited, the changes "A=3" and "B" give just A=3.
            changed = changed || nameOf(change) == name;
        }
        if (!changed)
        {
            result.emplace_back(*entry);
        }
    }
    for (const std::string& change : changes)
    {
        if (change.find('=') != std::string::npos)
        {
            result.push_back(change);
        }
    }
    return result;
}

ProcessResult Run(const std::string& program, const std::vector<std::string>& arguments,
                  const std::vector<std::string>* environment, const std::string& input,
                  int timeoutSeconds)
{
    int in[2];
    int out[2];
    int err[2];
    Pipe(in);
    Pipe(out);
    Pipe(err);

    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : arguments)
    {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    // envp points into these strings, so they are declared out here to live until the exec, and
    // are complete before the first pointer is taken.
    std::vector<std::string> changed;
    std::vector<char*> envp;
    if (environment != nullptr)
    {
        changed = ChangedEnvironment(*environment);
        for (std::string& entry : changed)
        {
            envp.push_back(entry.data());
        }
        envp.push_back(nullptr);
    }

    const pid_t child = ::fork();
    if (child < 0)
    {
        throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
    }
    if (child == 0)
    {
        ::dup2(in[0], STDIN_FILENO);
        ::dup2(out[1], STDOUT_FILENO);
        ::dup2(err[1], STDERR_FILENO);
        ::signal(SIGPIPE, SIG_DFL);
        if (environment != nullptr)
        {
            ::execve(program.c_str(), argv.data(), envp.data());
        }
        else
        {
            ::execv(program.c_str(), argv.data());
        }
        // Reached when the exec failed; 127 is what a shell reports for a command it cannot find.
        // _exit skips the exit handlers and stream buffers copied from the parent.
        _exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);

    // Feeding the input and draining both outputs together, so that no pipe fills up.
    ::fcntl(in[1], F_SETFL, O_NONBLOCK);
    std::size_t written = 0;
    if (input.empty())
    {
        ::close(in[1]);
        in[1] = -1;
    }
    ProcessResult result;
    const long long deadline = NowMilliseconds() + timeoutSeconds * 1000LL;
    bool killed = false;
    while (out[0] >= 0 || err[0] >= 0)
    {
        // poll skips an entry with a negative descriptor and leaves its revents 0, so a closed
        // pipe needs no case of its own.
        pollfd fds[3] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}, {in[1], POLLOUT, 0}};
        const long long left = deadline - NowMilliseconds();
        // The kill is sent once and the loop goes on, to collect what the program wrote before it
        // ended.
        if (left <= 0 && !killed)
        {
            ::kill(child, SIGKILL);
            killed = true;
        }
        // Past the deadline each round waits up to 100 ms, since a negative time would wait
        // without limit. After an interrupted poll the revents are 0 and the round moves nothing.
        if (::poll(fds, 3, left > 0 ? static_cast<int>(left) : 100) < 0 && errno != EINTR)
        {
            break;
        }
        for (int index = 0; index < 2; ++index)
        {
            int& fd = index == 0 ? out[0] : err[0];
            std::string& target = index == 0 ? result.out : result.err;
            if (fd >= 0 && (fds[index].revents & (POLLIN | POLLHUP | POLLERR)) != 0)
            {
                char buffer[65536];
                const ssize_t count = ::read(fd, buffer, sizeof buffer);
                if (count > 0)
                {
                    target.append(buffer, static_cast<std::size_t>(count));
                }
                else if (count == 0 || errno != EINTR)
                {
                    ::close(fd);
                    fd = -1;
                }
            }
        }
        if (in[1] >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP)) != 0)
        {
            const ssize_t count = ::write(in[1], input.data() + written, input.size() - written);
            if (count > 0)
            {
                written += static_cast<std::size_t>(count);
            }
            // A full pipe (EAGAIN) or an interrupted call is tried again in a later round; after
            // another error the rest of the input is dropped.
            if (written == input.size() || (count < 0 && errno != EAGAIN && errno != EINTR))
            {
                ::close(in[1]);
                in[1] = -1;
            }
        }
    }
    if (in[1] >= 0)
    {
        ::close(in[1]);
    }

    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR)
    {
    }
    // The field that does not apply keeps its default: exitStatus stays -1 after a signal.
    if (WIFEXITED(status))
    {
        result.exitStatus = WEXITSTATUS(status);
    }
    else if (WIFSIGNALED(status))
    {
        result.signal = WTERMSIG(status);
    }
    return result;
}

} // namespace

ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& arguments,
                         const std::string& input, int timeoutSeconds)
{
    return RunProcessWithEnvironment(program, arguments, {}, input, timeoutSeconds);
}

ProcessResult RunProcessWithEnvironment(const std::string& program,
                                        const std::vector<std::string>& arguments,
                                        const std::vector<std::string>& environment,
                                        const std::string& input, int timeoutSeconds)
{
    // What a program keeps between runs (the console's run history) stays in a directory
    // of this run's own, unless the test chose the place.
    const bool chosen = std::any_of(environment.begin(), environment.end(),
                                    [](const std::string& change)
                                    { return change.rfind("XDG_STATE_HOME", 0) == 0; });
    if (chosen)
    {
        return Run(program, arguments, &environment, input, timeoutSeconds);
    }
    // The directory must outlast Run, which waits for the program; it is removed when this
    // function returns or throws.
    TemporaryDirectory state("state");
    std::vector<std::string> changed(environment);
    changed.push_back("XDG_STATE_HOME=" + state.Path());
    return Run(program, arguments, &changed, input, timeoutSeconds);
}

} // namespace TeluvTesting
