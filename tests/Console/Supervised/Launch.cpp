/*
 * Runs a program as a child process with pipes on its three standard streams, and gathers its
 * output, exit status or signal, and peak memory for the tests. The constructor forks; after that
 * a test may write input and wait for a text on either stream, and Finish ends the input, drains
 * the output and reaps the child. Both waits and Finish read through Pump, which fills the same
 * two buffers, so output read while waiting for one text is still there for the next. The waits
 * give up at a deadline instead of hanging. Console does the whole sequence in one call.
 */
#include "Launch.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

namespace SupervisedTesting
{
namespace
{

// Monotonic, so that setting the system's clock cannot shift a deadline. 2 s and 345678901 ns give
// 2345.
long long NowMilliseconds()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

void Pipe(int ends[2])
{
    // Close-on-exec rids the child of the original ends, while the copies dup2 makes onto 0, 1 and
    // 2 stay open. Otherwise the child would hold the writing end of its own input and never see
    // it end.
    if (::pipe2(ends, O_CLOEXEC) != 0)
    {
        throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
    }
}

// Reads what is there from whichever streams are ready, up to `milliseconds`; false once
// both are at their end.
bool Pump(int& out, std::string& outText, int& err, std::string& errText, int milliseconds)
{
    // poll skips negative descriptors, so a stream already closed keeps its slot and reports
    // nothing.
    pollfd polled[2] = {{out, POLLIN, 0}, {err, POLLIN, 0}};
    if (out < 0 && err < 0)
    {
        return false;
    }
    // A timeout and an interrupted poll both count as "not at the end yet"; the caller calls again
    // and watches its own deadline.
    if (::poll(polled, 2, milliseconds) <= 0)
    {
        return true;
    }
    char buffer[65536];
    int* descriptors[2] = {&out, &err};
    std::string* texts[2] = {&outText, &errText};
    for (int k = 0; k < 2; ++k)
    {
        // Any event counts, not just POLLIN: a hang-up is reported unasked, and the read below
        // turns it into the end of the stream.
        if (*descriptors[k] >= 0 && polled[k].revents != 0)
        {
            const ssize_t got = ::read(*descriptors[k], buffer, sizeof buffer);
            if (got > 0)
            {
                texts[k]->append(buffer, static_cast<std::size_t>(got));
            }
            else if (got == 0 || errno != EINTR)
            {
                ::close(*descriptors[k]);
                *descriptors[k] = -1;
            }
        }
    }
    return true;
}

} // namespace

// Starts `program`, with `environment` laid over the inherited variables. Argument and environment
// arrays are complete before the fork, so the child only has to make system calls. A program that
// cannot be executed shows up as exit status 127, not as an exception.
Launched::Launched(const std::string& program, const std::vector<std::string>& arguments,
                   const std::vector<std::string>& environment, bool ownGroup)
{
    int in[2];
    int out[2];
    int err[2];
    Pipe(in);
    Pipe(out);
    Pipe(err);
    // argv points into these copies, so they must not change once the pointers are taken.
    std::vector<std::string> strings(arguments);
    strings.insert(strings.begin(), program);
    std::vector<char*> argv;
    for (std::string& argument : strings)
    {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    // An entry given here replaces one of the same name: the first of two would win.
    std::vector<std::string> variables(environment);
    // Unless the caller chooses one, each launch gets a state directory of its own, so runs share
    // no state with each other or with the user's. mState holds it for as long as this object
    // lives.
    if (std::none_of(variables.begin(), variables.end(), [](const std::string& variable)
                     { return variable.rfind("XDG_STATE_HOME=", 0) == 0; }))
    {
        mState.emplace("state");
        variables.push_back("XDG_STATE_HOME=" + mState->Path());
    }
    std::vector<char*> envp;
    for (char** entry = environ; *entry != nullptr; ++entry)
    {
        const std::string_view inherited(*entry);
        const bool replaced = std::any_of(
            variables.begin(), variables.end(),
            [&](const std::string& variable)
            {
                const std::size_t equals = variable.find('=');
                // Whole names are compared, up to the "=": "TMP=x" replaces TMP but not TMPDIR.
                return inherited.substr(0, inherited.find('=')) == variable.substr(0, equals);
            });
        if (!replaced)
        {
            envp.push_back(*entry);
        }
    }
    for (std::string& variable : variables)
    {
        envp.push_back(variable.data());
    }
    envp.push_back(nullptr);

    mPid = ::fork();
    if (mPid < 0)
    {
        throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
    }
    if (mPid == 0)
    {
        // Done before execve, so the program leads its own process group from its first
        // instruction.
        if (ownGroup)
        {
            ::setpgid(0, 0);
        }
        ::dup2(in[0], STDIN_FILENO);
        ::dup2(out[1], STDOUT_FILENO);
        ::dup2(err[1], STDERR_FILENO);
        ::execve(program.c_str(), argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    // The child's ends are closed in the parent by now. If it kept the writing ends of the output
    // pipes, they would never come to their end and Finish would run into its deadline.
    mIn = in[1];
    mOut = out[0];
    mErr = err[0];
}

Launched::~Launched()
{
    // Finish sets mPid to -1, so this is for a test that left early. Killing first keeps Finish
    // from waiting for a program that may not end by itself.
    if (mPid > 0)
    {
        ::kill(mPid, SIGKILL);
        Finish();
    }
    CloseInput();
}

// Does nothing once the input is closed; a partial write counts as a failure.
void Launched::Write(const std::string& text)
{
    if (mIn >= 0 && ::write(mIn, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
    {
        throw std::runtime_error("cannot write to the console's input");
    }
}

void Launched::CloseInput()
{
    if (mIn >= 0)
    {
        ::close(mIn);
        mIn = -1;
    }
}

// Searches all output since the start, so a text that came earlier is found at once. False means
// that the stream ended or 60 seconds passed without it. Both streams are read meanwhile, lest the
// child block on a full error pipe.
bool Launched::WaitForOutput(const std::string& text)
{
    const long long deadline = NowMilliseconds() + 60000;
    while (mOutText.find(text) == std::string::npos)
    {
        if (NowMilliseconds() > deadline || mOut < 0)
        {
            return false;
        }
        Pump(mOut, mOutText, mErr, mErrText, 100);
    }
    return true;
}

bool Launched::WaitForError(const std::string& text)
{
    const long long deadline = NowMilliseconds() + 60000;
    while (mErrText.find(text) == std::string::npos)
    {
        if (NowMilliseconds() > deadline || mErr < 0)
        {
            return false;
        }
        Pump(mOut, mOutText, mErr, mErrText, 100);
    }
    return true;
}

// Drains before reaping, since a child blocked on a full pipe would never exit. The texts are
// moved out, so only the first call returns them.
Finished Launched::Finish()
{
    CloseInput();
    const long long deadline = NowMilliseconds() + 120000;
    // The streams end when the last process holding them closes them, so children that the program
    // leaves behind are waited for too, within the deadline.
    while (Pump(mOut, mOutText, mErr, mErrText, 100))
    {
        if (NowMilliseconds() > deadline)
        {
            ::kill(mPid, SIGKILL);
            break;
        }
    }
    Finished finished;
    int status = 0;
    rusage usage{};
    while (mPid > 0 && ::wait4(mPid, &status, 0, &usage) < 0 && errno == EINTR)
    {
    }
    // Once reaped, the number may be given to another process, which the destructor must not kill.
    mPid = -1;
    finished.peakKiB = usage.ru_maxrss;
    finished.out = std::move(mOutText);
    finished.err = std::move(mErrText);
    if (WIFEXITED(status))
    {
        finished.exitStatus = WEXITSTATUS(status);
    }
    else if (WIFSIGNALED(status))
    {
        finished.signal = WTERMSIG(status);
    }
    for (int* descriptor : {&mOut, &mErr})
    {
        if (*descriptor >= 0)
        {
            ::close(*descriptor);
            *descriptor = -1;
        }
    }
    return finished;
}

std::string ReadFile(const std::string& path)
{
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// Waits for the file to exist, which does not mean that its writer has finished with it.
bool WaitForFile(const std::string& path)
{
    const long long deadline = NowMilliseconds() + 60000;
    struct stat status
    {
    };
    while (::stat(path.c_str(), &status) != 0)
    {
        if (NowMilliseconds() > deadline)
        {
            return false;
        }
        // Waiting for a file the process writes, not for a time to pass.
        ::poll(nullptr, 0, 10);
    }
    return true;
}

Finished Console(const std::vector<std::string>& arguments,
                 const std::vector<std::string>& environment, const std::string& input)
{
    Launched console(TELUV_CONSOLE, arguments, environment);
    console.Write(input);
    return console.Finish();
}

// Keeps the sanitizers from handling fatal signals, so that a crash ends the process by its signal
// and Finish can report it. Inherited options are carried along because the launch replaces the
// whole variable; the ones added come last, where they win.
std::vector<std::string> FaultEnvironment()
{
    const auto with = [](const char* name, const char* options)
    {
        const char* inherited = std::getenv(name);
        return std::string(name) + "=" + (inherited != nullptr ? std::string(inherited) + ":" : "") +
               options;
    };
    const char* const kSignals =
        "handle_segv=0:handle_abort=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0";
    return {with("ASAN_OPTIONS", (std::string(kSignals) + ":detect_leaks=0:abort_on_error=0").c_str()),
            with("TSAN_OPTIONS", kSignals), with("UBSAN_OPTIONS", "handle_segv=0:handle_abort=0")};
}

} // namespace SupervisedTesting
