#pragma once

// One worker process as the supervisor holds it: spawned from this program in worker mode,
// in a process group of its own, with its pipes and capture files; killed with its whole
// group and reaped when it is let go, whatever way.
#include "run/Protocol.h"
#include "run/ResultSpool.h"
#include "run/Worker.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <sys/types.h>

namespace TeluvConsole
{

class WorkerProcess
{
public:
    WorkerProcess() = default;
    ~WorkerProcess() { Kill(); }
    WorkerProcess(const WorkerProcess&) = delete;
    WorkerProcess& operator=(const WorkerProcess&) = delete;

    // False with `error` set when it cannot be started.
    bool Spawn(const Worker::Setup& setup, std::string& error);

    pid_t Pid() const noexcept { return mPid; }
    int WakeDescriptor() const noexcept { return mWake; } // readable when there is news
    int ExitDescriptor() const noexcept { return mPidDescriptor; } // readable once it ended
    int CaptureOut() const noexcept { return mCaptureOut; }
    int CaptureErr() const noexcept { return mCaptureErr; }
    // The batch's claim word (run/Claim.h), or null when it could not be shared.
    std::atomic<std::uint64_t>* ClaimWord() const noexcept { return mClaim; }

    // False when the worker cannot take it (it is gone).
    bool Send(const std::string& bytes);
    // Reads what has arrived without waiting; false once the wake-up pipe is at its end
    // (its worker, or a case, closed the last writer).
    // `more`: there may be more to read at once.
    bool Receive(Protocol::FrameBuffer& frames, bool& more);
    // Sends `signal` to the process running a case: the worker, or its child `pid`.
    void Signal(pid_t pid, int signal) const;
    // Sends `signal` to the worker's process group: the worker and every process its cases
    // started.
    void SignalGroup(int signal) const noexcept;

    // Reaps the ended worker and returns its wait status, killing its group first.
    int Reap();
    // Kills the worker's group; harmless when there is none. It is reaped by ReapStopped,
    // or by a later Kill once it has ended.
    void Kill() noexcept;
    // Waits for every worker killed so far, and ends what they left (daemons adopted by
    // this process at their end).
    static void ReapStopped() noexcept;

private:
    void CloseAll() noexcept;

    pid_t mPid = -1;
    int mPidDescriptor = -1;
    int mCommands = -1;
    int mWake = -1;
    int mSpool = -1;
    ResultSpool::Reader mSpoolReader;
    int mCaptureOut = -1;
    int mCaptureErr = -1;
    int mClaimDescriptor = -1;
    std::atomic<std::uint64_t>* mClaim = nullptr;
};

} // namespace TeluvConsole
