#pragma once

// The console started as a process of its own, with extra environment, for tests that
// talk to it while it runs or signal it. Everything waits for output or for the exit.
#include "Support/TemporaryDirectory.h"

#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace SupervisedTesting
{

struct Finished
{
    std::string out;
    std::string err;
    int exitStatus = -1; // -1 when it did not exit normally
    int signal = 0;
    // The largest resident size of the process or of any process below it that was
    // waited for (its workers), in KiB.
    long peakKiB = 0;
};

class Launched
{
public:
    // Runs `program` with `arguments`; `environment` entries ("NAME=value") are added to
    // this process's own, replacing those of the same name. With `ownGroup` it leads a
    // process group of its own, whose parent is outside it, so that job control signals
    // stop it as they would under a shell.
    Launched(const std::string& program, const std::vector<std::string>& arguments,
             const std::vector<std::string>& environment = {}, bool ownGroup = false);
    ~Launched();
    Launched(const Launched&) = delete;
    Launched& operator=(const Launched&) = delete;

    pid_t Pid() const noexcept { return mPid; }
    void Write(const std::string& text);
    void CloseInput();
    // Reads standard output until it holds `text`; false at its end or after 60 s.
    bool WaitForOutput(const std::string& text);
    // The same for standard error.
    bool WaitForError(const std::string& text);
    // Reads both streams to their ends and reaps the process; killed after 120 s.
    Finished Finish();

private:
    pid_t mPid = -1;
    int mIn = -1;
    int mOut = -1;
    int mErr = -1;
    std::string mOutText;
    std::string mErrText;
    // The console's state (its run history) of this launch alone, unless the test chose.
    std::optional<TeluvTesting::TemporaryDirectory> mState;
};

// The console run to its end with `arguments`, `environment` and `input`.
Finished Console(const std::vector<std::string>& arguments,
                 const std::vector<std::string>& environment = {}, const std::string& input = {});

// Crashes should reach the supervisor as the signals they are, under the sanitizers too,
// and nothing should change an exit status at exit. Added to the options the environment
// already has (a later option wins).
std::vector<std::string> FaultEnvironment();

// The whole of the file at `path`; empty when it cannot be read.
std::string ReadFile(const std::string& path);

// Waits until `path` exists; false after 60 s.
bool WaitForFile(const std::string& path);

} // namespace SupervisedTesting
