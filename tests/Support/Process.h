#pragma once

// Runs a program as a user would from a shell, and collects what it wrote.
#include <string>
#include <vector>

namespace TeluvTesting
{

struct ProcessResult
{
    std::string out;
    std::string err;
    int exitStatus = -1; // -1 when it did not exit normally
    int signal = 0;      // the signal that ended it, if one did
};

// Runs `program` with `arguments`, feeding `input` to its standard input (then closing
// it), and waits for it to end. A program still running after `timeoutSeconds` is killed
// and reported with SIGKILL.
ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& arguments,
                         const std::string& input = {}, int timeoutSeconds = 60);

// The same with this process's environment changed for the program: each "NAME=value" of
// `environment` sets a variable, each "NAME" alone removes it.
ProcessResult RunProcessWithEnvironment(const std::string& program,
                                        const std::vector<std::string>& arguments,
                                        const std::vector<std::string>& environment,
                                        const std::string& input = {}, int timeoutSeconds = 60);

} // namespace TeluvTesting
