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

    // For a person at the console.
    enum class Color
    {
        Auto, // on a terminal without NO_COLOR
        Always,
        Never
    };
    bool watch = false; // reload rebuilt modules and repeat the last run
    Color color = Color::Auto;
    std::size_t durations = 0; // how many of the slowest cases to show after a run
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
