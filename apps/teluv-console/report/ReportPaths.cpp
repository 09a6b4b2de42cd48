/*
 * Finds the first output path that names the same file as an input or an earlier output. Each path
 * is reduced to an identity, made of device and inode if the file exists and of its resolved path,
 * and identities are compared pair by pair. The file system is only queried, so the answer holds
 * for the moment of the call.
 */
#include "report/ReportPaths.h"

#include <filesystem>
#include <optional>
#include <sys/stat.h>

namespace TeluvConsole
{
namespace
{

struct Identity
{
    std::optional<std::pair<dev_t, ino_t>> node; // when the file exists
    std::string resolved;                        // empty when it cannot be resolved
};

Identity IdentityOf(const std::string& path)
{
    Identity identity;
    struct stat status;
    if (::stat(path.c_str(), &status) == 0)
    {
        identity.node = std::make_pair(status.st_dev, status.st_ino);
    }
    std::error_code error;
    const std::filesystem::path resolved =
        std::filesystem::weakly_canonical(std::filesystem::absolute(path, error), error);
    if (!error)
    {
        identity.resolved = resolved.string();
    }
    return identity;
}

bool Same(const Identity& left, const Identity& right)
{
    // When both files exist the inode alone decides, so two hard links match although their paths
    // differ.
    if (left.node && right.node)
    {
        return *left.node == *right.node;
    }
    // Two paths that both failed to resolve have equal empty strings; they must not count as one
    // file.
    return !left.resolved.empty() && left.resolved == right.resolved;
}

} // namespace

std::string SameFileConflict(const std::vector<NamedFile>& outputs,
                             const std::vector<NamedFile>& inputs)
{
    std::vector<Identity> seen;
    for (const NamedFile& input : inputs)
    {
        seen.push_back(IdentityOf(input.path));
    }
    for (const NamedFile& output : outputs)
    {
        const Identity identity = IdentityOf(output.path);
        for (std::size_t k = 0; k < seen.size(); ++k)
        {
            if (!Same(identity, seen[k]))
            {
                continue;
            }
            // The list holds the inputs first, then the earlier outputs: with 2 inputs, index 3 is
            // outputs[1].
            const bool read = k < inputs.size();
            const NamedFile& other = read ? inputs[k] : outputs[k - inputs.size()];
            return output.option + " '" + output.path + "' is the same file as " + other.option +
                   " '" + other.path + "'" +
                   (read ? ", which the console reads" : ", which it writes too") +
                   "; nothing was written";
        }
        // Added only after the comparison, so that an output never matches itself.
        seen.push_back(identity);
    }
    return {};
}

} // namespace TeluvConsole
