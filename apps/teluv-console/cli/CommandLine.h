#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace TeluvConsole
{

struct Options
{
    std::vector<std::string> modules;  // in the order given
    std::vector<std::string> commands; // console lines, in the order given
    std::optional<std::string> library;
    std::optional<std::string> junit; // where to write the JUnit XML report
    bool help = false;
    bool version = false;

    // Supervised runs (run/Supervisor.h): set by --jobs, --isolate, --timeout, --retries.
    struct Supervision
    {
        bool enabled = false;        // any of the options below was given
        unsigned jobs = 1;           // worker processes; --jobs 0/auto resolved to the CPUs
        bool isolate = false;        // a fresh process per case
        double timeoutSeconds = 0;   // 0: none
        unsigned retries = 0;        // extra attempts for a failed case
        bool progress = true;        // the progress line, when stderr is a terminal
    } supervision;
};

class UsageError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Reads the program's arguments (without the program name). Throws UsageError with a
// message naming the offending argument.
Options ParseCommandLine(const std::vector<std::string>& arguments);

extern const char* const kUsage;

} // namespace TeluvConsole
