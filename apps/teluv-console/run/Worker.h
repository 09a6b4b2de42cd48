#pragma once

// The internal worker mode of teluv-console: started by a supervisor (run/Supervisor.h)
// with posix_spawn of this very program, it loads the library and the modules as the
// console did and runs the cases the supervisor names (run/Protocol.h).
#include <optional>
#include <string>
#include <vector>

namespace TeluvConsole::Worker
{

// The first argument that makes the program a worker; not for people, not in the usage.
constexpr const char* kModeArgument = "--teluv-internal-worker";

// Descriptors a worker is started with, besides standard input (empty), output and error
// (its capture files).
constexpr int kCommandDescriptor = 3; // supervisor to worker
constexpr int kWakeDescriptor = 4;    // worker to supervisor: a byte when there is news
constexpr int kClaimDescriptor = 5;   // the shared claim word (run/Claim.h)
constexpr int kResultDescriptor = 6;  // the results spool: the worker's frames, in order

// The last line of a case that broke the worker's channel to its supervisor.
constexpr const char* kBrokeProtocol =
    "Wrote to, closed or replaced the worker's protocol descriptors";

struct Setup
{
    long supervisor = 0; // the process id the worker must die with
    bool isolate = false;
    std::optional<std::string> library;
    std::vector<std::string> modules;
    // The environment a worker gets ("NAME=value"), where its files go (TMPDIR) included:
    // taken before, it lets workers start on a thread while the console's modules load,
    // whose static initialisers may change this process's environment meanwhile. Empty:
    // this process's at the start.
    std::vector<std::string> environment;
};

std::vector<std::string> Arguments(const Setup& setup);

// The whole of a worker's life; the return value is its exit status.
int Main(const std::vector<std::string>& arguments);

} // namespace TeluvConsole::Worker
