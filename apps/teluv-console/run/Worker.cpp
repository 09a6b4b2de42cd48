#include "run/Worker.h"

#include "host/Host.h"
#include "report/InProcessResults.h"
#include "report/TickClock.h"
#include "run/Capture.h"
#include "run/Claim.h"
#include "run/ProcessTree.h"
#include "run/Protocol.h"
#include "run/ResultSpool.h"

#include <Teluv/CaseSelector.h>
#include <Teluv/RunObserver.h>
#include <kestova/oUTF16StringStream.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <iostream>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace TeluvConsole::Worker
{
namespace
{

using Protocol::Type;

// Every message is published in the results spool as it is made, so that whatever the
// worker said before it died is there to be read; the supervisor is woken for it at once when it
// asks (timeouts and the progress line need to know when a case starts), else when much
// has gathered or the oldest news has waited long enough for a person to notice.
class Channel
{
public:
    Channel()
    {
        // Kept apart, so that what a case does to the well-known descriptors can be undone.
        // Wake-ups go through a copy of its own, which no case knows of; frames go through
        // the spool's mapping, and the well-known descriptor is looked at after every case.
        if (!mSpool.Open(::fcntl(kResultDescriptor, F_DUPFD_CLOEXEC, 64)))
        {
            ::_exit(1);
        }
        mWakeCopy = ::fcntl(kWakeDescriptor, F_DUPFD_CLOEXEC, 64);
        ::fcntl(mWakeCopy, F_SETFL, O_NONBLOCK);
    }

    Protocol::Writer& Message() { return mWriter; }
    // Publishes the messages made (a copy into shared memory, so a case's result goes at
    // once rather than with the next message); wakes the supervisor when `now` or when it
    // is time to. `time` is now, or a moment just read.
    void Sent(bool now,
              std::chrono::steady_clock::time_point time = std::chrono::steady_clock::now())
    {
        Write();
        if (!mPending)
        {
            mPending = true;
            mOldest = time;
        }
        if (now || mUnwoken >= 65536 || time - mOldest >= std::chrono::milliseconds(20))
        {
            Flush();
        }
    }
    void Flush()
    {
        Write();
        if (!mPending)
        {
            return;
        }
        const char byte = 1;
        // A full pipe holds news enough: the supervisor reads the spool to its end.
        if (::write(mWakeCopy, &byte, 1) < 0 && errno != EAGAIN && errno != EINTR)
        {
            ::_exit(1);
        }
        mPending = false;
        mUnwoken = 0;
    }
    // After a zygote's child, which wrote to the same spool.
    void Resync() { mSpool.Resync(); }
    // Whether the case just run left the spool as it was; puts it back when it did not:
    // bytes of its own in it are cut off, the descriptor closed or replaced is restored.
    // (What it does to descriptor 4 harms nobody: wake-ups go through the copy.)
    bool Intact() { return mSpool.Intact(kResultDescriptor); }

private:
    void Write()
    {
        const std::string& bytes = mWriter.Bytes();
        if (!mSpool.Append(bytes))
        {
            // No room for what the supervisor must be told; nothing to go on with.
            ::_exit(1);
        }
        mUnwoken += bytes.size();
        mWriter.Clear();
    }

    Protocol::Writer mWriter;
    ResultSpool::Writer mSpool;
    std::size_t mUnwoken = 0;
    bool mPending = false;
    std::chrono::steady_clock::time_point mOldest;
    int mWakeCopy = -1;
};

// The cases of one batch, by their index among the cases the path selects. In a zygote
// each selected case forks: the child runs it and ends with it, the parent skips it, so one
// walk of the tree serves the whole batch.
class BatchSelector final : public Teluv::CaseSelector
{
public:
    using Fork = bool (*)(void* context, std::uint32_t index); // true in the child
    BatchSelector(const std::vector<std::uint32_t>& indexes, std::atomic<std::uint64_t>* claim,
                  Fork fork, void* context)
        : mIndexes(indexes), mClaim(claim), mFork(fork), mContext(context)
    {
    }

    bool Selects(const Teluv::UTF16String&, std::size_t index) override
    {
        if (mStopped)
        {
            return false;
        }
        while (mNext < mIndexes.size() && mIndexes[mNext] < index)
        {
            ++mNext;
        }
        if (mNext < mIndexes.size() && mIndexes[mNext] == index)
        {
            if (mClaim != nullptr && !Claim::Take(*mClaim, static_cast<std::uint32_t>(mNext)))
            {
                mStopped = true; // the rest went to an idle worker
                return false;
            }
            mCurrent = mIndexes[mNext++];
            return mFork == nullptr || mFork(mContext, mCurrent);
        }
        return false;
    }
    std::uint32_t Current() const noexcept { return mCurrent; }
    // The rest of the batch is left to another worker.
    void Stop() noexcept { mStopped = true; }

private:
    const std::vector<std::uint32_t>& mIndexes;
    std::atomic<std::uint64_t>* mClaim;
    bool mStopped = false;
    Fork mFork;
    void* mContext;
    std::size_t mNext = 0;
    std::uint32_t mCurrent = 0;
};

struct Captures
{
    int out = -1;
    int err = -1;
};

// Whether `pid` has one of the capture files open.
bool HoldsCapture(pid_t pid, const Captures& captures)
{
    struct stat out
    {
    };
    struct stat err
    {
    };
    ::fstat(captures.out, &out);
    ::fstat(captures.err, &err);
    const std::string descriptors = "/proc/" + std::to_string(pid) + "/fd";
    bool holds = false;
    if (DIR* directory = ::opendir(descriptors.c_str()))
    {
        while (const dirent* entry = ::readdir(directory))
        {
            struct stat file
            {
            };
            if (entry->d_name[0] != '.' &&
                ::stat((descriptors + "/" + entry->d_name).c_str(), &file) == 0 &&
                ((file.st_dev == out.st_dev && file.st_ino == out.st_ino) ||
                 (file.st_dev == err.st_dev && file.st_ino == err.st_ino)))
            {
                holds = true;
                break;
            }
        }
        ::closedir(directory);
    }
    return holds;
}

// Whether a case left a process running: none (0), one holding the case's output (1), or
// only others (2). Every such process is this worker's child: its own, or one it adopted as
// their subreaper. Children that ended are reaped on the way.
std::uint8_t LeftAProcessRunning(const Captures& captures)
{
    for (;;)
    {
        int status = 0;
        const pid_t pid = ::waitpid(-1, &status, WNOHANG);
        if (pid > 0 || (pid < 0 && errno == EINTR))
        {
            continue;
        }
        if (pid != 0)
        {
            return 0;
        }
        break;
    }
    // Rare, so it may cost: the process's children are asked one by one. Then they and
    // theirs are killed here, so that one which left the worker's process group goes too.
    std::vector<pid_t> strays;
    ProcessTree::ChildrenOf(::getpid(), strays);
    std::uint8_t kind = 2;
    for (std::size_t k = 0; k < strays.size(); ++k)
    {
        if (kind == 2 && HoldsCapture(strays[k], captures))
        {
            kind = 1;
        }
        ProcessTree::ChildrenOf(strays[k], strays);
    }
    for (const pid_t stray : strays)
    {
        ::kill(stray, SIGKILL);
    }
    return kind;
}

// Follows the run of a batch and reports each case as it ends.
class CaseReporter final : public Teluv::RunObserver, public Teluv::CaseReportObserver
{
public:
    CaseReporter(Channel& channel, BatchSelector& selector, kestova::oUTF16StringStream& trace,
                 const Captures& captures, bool eachAtOnce)
        : mChannel(channel), mSelector(selector), mTrace(trace), mCaptures(captures),
          mEachAtOnce(eachAtOnce)
    {
    }

    void CaseStarted(const Teluv::UTF16String&, std::u16string_view) override
    {
        // The "Running: " line is written by now; what follows until the case ends is
        // the case's own trace.
        mTrace.Clear();
        Protocol::Writer& message = mChannel.Message();
        message.Begin(Type::Started);
        message.U32(mSelector.Current());
        message.U32(static_cast<std::uint32_t>(mPid));
        mStart = std::chrono::steady_clock::now();
        message.U64(static_cast<std::uint64_t>(mStart.time_since_epoch().count()));
        message.U64(TickClock::Now());
        message.End();
        // In the spool before the case runs, whatever the wake-up policy: if the worker
        // dies now, this is the case to blame.
        mChannel.Sent(mEachAtOnce, mStart);
    }

    // Just before CaseFinished: the fields go with the log, as places in it.
    void CaseReported(const Teluv::CaseReport& report) override
    {
        const auto at = [&](std::u16string_view part)
        { return static_cast<std::uint32_t>(part.data() - report.log.data()); };
        mTicks = report.ticks;
        mMessageStart = at(report.message);
        mMessageSize = static_cast<std::uint32_t>(report.message.size());
        mReasonStart = report.reason.empty() ? 0 : at(report.reason);
    }

    void CaseFinished(const Teluv::UTF16String&, Outcome outcome,
                      std::u16string_view log) override
    {
        const auto end = std::chrono::steady_clock::now();
        const auto elapsed = end - mStart;
        FlushStandardStreams();
        const std::uint8_t leaked = LeftAProcessRunning(mCaptures);
        std::u16string broken;
        if (!mChannel.Intact())
        {
            // The case fails with a line that says so, after the runner's own message.
            broken.assign(log.begin(), log.end());
            if (mMessageSize > 0)
            {
                broken.insert(mMessageStart + mMessageSize, 1, u'\n');
                ++mMessageSize;
            }
            else
            {
                mMessageStart = static_cast<std::uint32_t>(broken.size());
            }
            std::u16string line;
            for (const char* c = kBrokeProtocol; *c != '\0'; ++c)
            {
                line.push_back(static_cast<char16_t>(*c));
            }
            broken.insert(mMessageStart + mMessageSize, line);
            mMessageSize += static_cast<std::uint32_t>(line.size());
            if (mMessageStart + mMessageSize == broken.size())
            {
                broken.push_back(u'\n');
            }
            log = broken;
            if (outcome == Outcome::Passed || outcome == Outcome::Skipped)
            {
                outcome = Outcome::Failed;
                mReasonStart = 0;
            }
        }
        Protocol::Writer& message = mChannel.Message();
        message.Begin(Type::Finished);
        message.U32(mSelector.Current());
        message.U8(static_cast<std::uint8_t>(outcome));
        message.U64(static_cast<std::uint64_t>(
            std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count()));
        message.U64(mTicks);
        message.Text16(mTrace.View());
        message.Text16(log);
        message.U32(mMessageStart);
        message.U32(mMessageSize);
        message.U32(mReasonStart);
        message.Put(CaptureFile::Take(mCaptures.out));
        message.Put(CaptureFile::Take(mCaptures.err));
        message.U8(leaked);
        message.End();
        mChannel.Sent(mEachAtOnce || leaked != 0, end);
        mTrace.Clear();
        if (mGiveBack != nullptr && outcome != Outcome::Passed && outcome != Outcome::Skipped)
        {
            // The supervisor says whether the run goes on; what is given back it hands out
            // again or not at all. (A zygote's child gives back its parent's batch: the word
            // is shared.)
            Claim::TakeBackAll(*mGiveBack);
        }
        if (leaked != 0)
        {
            // What the case left running would write into the next case's output; the
            // supervisor ends this worker, and the stray process with it.
            mSelector.Stop();
        }
        if (mForked)
        {
            // A zygote's child: its one case is done, and so is it.
            mChannel.Flush();
            ::_exit(0);
        }
    }

    // With a failure limit: after a failed case the unclaimed rest of the batch goes back.
    void GiveBackAfterFailure(std::atomic<std::uint64_t>* claim) noexcept { mGiveBack = claim; }

    // In a zygote's child, from the moment of the fork.
    void BecomeChild()
    {
        mForked = true;
        mEachAtOnce = true;
        mPid = ::getpid();
    }

private:
    Channel& mChannel;
    BatchSelector& mSelector;
    kestova::oUTF16StringStream& mTrace;
    const Captures& mCaptures;
    bool mEachAtOnce;
    bool mForked = false;
    std::atomic<std::uint64_t>* mGiveBack = nullptr;
    pid_t mPid = ::getpid();
    std::chrono::steady_clock::time_point mStart;
    std::uint64_t mTicks = 0;
    std::uint32_t mMessageStart = 0;
    std::uint32_t mMessageSize = 0;
    std::uint32_t mReasonStart = 0;
};

struct Zygote
{
    Channel& channel;
    const Captures& captures;
    CaseReporter* reporter = nullptr;
    BatchSelector* selector = nullptr;
};

// Forks for one case. The parent waits for the child and reports how it ended, with what
// it wrote after its report (or before it died without one).
bool ForkCase(void* context, std::uint32_t index)
{
    Zygote& zygote = *static_cast<Zygote*>(context);
    zygote.channel.Flush(); // the child's wake-ups are its own
    const pid_t child = ::fork();
    if (child < 0)
    {
        ::_exit(1);
    }
    if (child == 0)
    {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        zygote.reporter->BecomeChild();
        return true;
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR)
    {
    }
    zygote.channel.Resync();
    const std::uint8_t leaked = LeftAProcessRunning(zygote.captures);
    Protocol::Writer& message = zygote.channel.Message();
    message.Begin(Type::ChildEnded);
    message.U32(index);
    message.I32(status);
    message.Put(CaptureFile::Take(zygote.captures.out));
    message.Put(CaptureFile::Take(zygote.captures.err));
    message.U8(leaked);
    message.End();
    zygote.channel.Sent(true);
    if (leaked != 0)
    {
        zygote.selector->Stop(); // as in a worker that runs its cases itself
    }
    return false;
}

// Runs a batch in one walk of the tree: in this process, or (a zygote, isolating) each case
// in a child forked from this loaded, single-threaded process.
void RunBatch(Host& host, Channel& channel, const Captures& captures, const Teluv::UTF16String& path,
              const std::vector<std::uint32_t>& indexes, std::uint32_t flags, bool isolate,
              std::atomic<std::uint64_t>* claim)
{
    Zygote zygote{channel, captures};
    BatchSelector selector(indexes, claim, isolate ? ForkCase : nullptr, &zygote);
    kestova::oUTF16StringStream trace;
    CaseReporter reporter(channel, selector, trace, captures,
                          (flags & Protocol::kReportEachCase) != 0);
    if ((flags & Protocol::kStopAfterFailure) != 0)
    {
        reporter.GiveBackAfterFailure(claim);
    }
    zygote.reporter = &reporter;
    zygote.selector = &selector;
    host.SetRunObserver(&reporter, &reporter);
    try
    {
        // A shuffled run's batch comes in its order, which the tree walk would not keep.
        if (std::is_sorted(indexes.begin(), indexes.end()))
        {
            host.Run(path, selector, trace);
        }
        else
        {
            host.RunInOrder(path, std::vector<std::size_t>(indexes.begin(), indexes.end()),
                            selector, trace);
        }
    }
    catch (...)
    {
        // A run that ends with an exception ends this batch; the supervisor sees which
        // cases were reported.
    }
    host.SetRunObserver(nullptr);
}

Setup ParseSetup(const std::vector<std::string>& arguments)
{
    Setup setup;
    for (std::size_t index = 1; index < arguments.size(); ++index)
    {
        const std::string& argument = arguments[index];
        if (argument == "--supervisor" && index + 1 < arguments.size())
        {
            setup.supervisor = std::stol(arguments[++index]);
        }
        else if (argument == "--isolate")
        {
            setup.isolate = true;
        }
        else if (argument == "--library" && index + 1 < arguments.size())
        {
            setup.library = arguments[++index];
        }
        else if (argument == "--module" && index + 1 < arguments.size())
        {
            setup.modules.push_back(arguments[++index]);
        }
    }
    return setup;
}

} // namespace

std::vector<std::string> Arguments(const Setup& setup)
{
    std::vector<std::string> arguments{"teluv-console", kModeArgument, "--supervisor",
                                       std::to_string(setup.supervisor)};
    if (setup.isolate)
    {
        arguments.emplace_back("--isolate");
    }
    if (setup.library)
    {
        arguments.emplace_back("--library");
        arguments.push_back(*setup.library);
    }
    for (const std::string& module : setup.modules)
    {
        arguments.emplace_back("--module");
        arguments.push_back(module);
    }
    return arguments;
}

int Main(const std::vector<std::string>& arguments)
{
    const Setup setup = ParseSetup(arguments);
    // Dies with the supervisor; one that died before this line is noticed here.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != setup.supervisor)
    {
        return 1;
    }
    // Whatever a case leaves behind is adopted here, so it can be found and reported.
    ProcessTree::BecomeSubreaper();
    std::signal(SIGPIPE, SIG_IGN);
    ::fcntl(kCommandDescriptor, F_SETFD, FD_CLOEXEC);
    ::fcntl(kResultDescriptor, F_SETFD, FD_CLOEXEC);
    ::fcntl(kClaimDescriptor, F_SETFD, FD_CLOEXEC);
    ::fcntl(kWakeDescriptor, F_SETFD, FD_CLOEXEC);
    std::atomic<std::uint64_t>* const claim = Claim::Map(kClaimDescriptor);
    // Kept apart from descriptors 1 and 2, which a case may replace.
    Captures captures{::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 10),
                      ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 10)};

    Channel channel;
    Host host;
    std::string error;
    bool loaded = host.Start(setup.library, error);
    for (std::size_t module = 0; loaded && module < setup.modules.size(); ++module)
    {
        loaded = host.LoadModule(setup.modules[module], error);
    }
    if (loaded && !host.InstallTests(error))
    {
        loaded = false;
    }
    // What the loading wrote is no case's output.
    FlushStandardStreams();
    CaptureFile::Take(captures.out);
    CaptureFile::Take(captures.err);
    Protocol::Writer& ready = channel.Message();
    ready.Begin(loaded ? Type::Ready : Type::LoadFailed);
    if (!loaded)
    {
        ready.Text(error);
    }
    else
    {
        // What was loaded, for the supervisor to hold against what its console holds.
        ready.U32(static_cast<std::uint32_t>(host.Modules().size()));
        for (const Host::Module& module : host.Modules())
        {
            ready.Text(module.path);
            ready.Put(module.identity);
        }
    }
    ready.End();
    channel.Sent(true);
    if (!loaded)
    {
        return 2;
    }

    Type type{};
    std::string payload;
    while (Protocol::ReadFrame(kCommandDescriptor, type, payload))
    {
        if (type != Type::Run)
        {
            return 1;
        }
        Protocol::Reader reader(type, payload);
        const std::uint32_t flags = reader.U32();
        const std::u16string path16 = reader.Text16();
        const Teluv::UTF16String path(path16.begin(), path16.end());
        std::vector<std::uint32_t> indexes(reader.U32());
        for (std::uint32_t& index : indexes)
        {
            index = reader.U32();
        }
        RunBatch(host, channel, captures, path, indexes, flags, setup.isolate, claim);
        channel.Message().Begin(Type::BatchDone);
        channel.Message().End();
        channel.Sent(true);
    }
    // Nothing more to do: leave without unloading, so no thread a case left can lose its
    // code under it; the supervisor reaps what remains.
    FlushStandardStreams();
    ::_exit(0);
}

} // namespace TeluvConsole::Worker
