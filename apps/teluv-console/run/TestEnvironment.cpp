/*
 * Lets environment variables that Bazel sets for a test fill in options the command line left
 * open, and maintains the marker files such a run expects. Apply reads the variables through a
 * lookup function, edits the options in place and returns an object that remembers the file paths.
 * Begin on that object then touches the files and sets TMPDIR, and End removes the premature-exit
 * file again. Bad shard values surface as UsageError from Apply, whereas file errors in Begin are
 * reported on the console and turn its result false.
 */
#include "run/TestEnvironment.h"

#include "cli/Console.h"
#include "run/ShardEnvironment.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace TeluvConsole
{
namespace
{

// A variable set to an empty string still yields a value, so callers that need a non-empty one
// test for that themselves.
std::optional<std::string> Variable(TestEnvironment::Lookup lookup, const char* name)
{
    const char* value = lookup(name);
    if (value == nullptr)
    {
        return std::nullopt;
    }
    return std::string(value);
}

std::size_t Count(const char* name, const std::string& value)
{
    // Eighteen digits always fit in 64 bits, so the conversion below cannot overflow. The digit
    // check also turns away signs and spaces, which strtoull would accept: "-1" throws instead of
    // wrapping round.
    if (value.empty() || value.size() > 18 ||
        value.find_first_not_of("0123456789") != std::string::npos)
    {
        throw UsageError(std::string(name) + " must be a whole number, not '" + value + "'");
    }
    return static_cast<std::size_t>(std::strtoull(value.c_str(), nullptr, 10));
}

// Creates the file if need be and sets its times to now, as touch(1) does.
bool Touch(const std::string& path, std::string& error)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0 || ::futimens(fd, nullptr) != 0)
    {
        // Read before close, which may overwrite errno.
        error = std::strerror(errno);
        if (fd >= 0)
        {
            ::close(fd);
        }
        return false;
    }
    ::close(fd);
    return true;
}

} // namespace

TestEnvironment TestEnvironment::Apply(Options& options, Lookup lookup)
{
    TestEnvironment environment;
    SelectionOptions& selection = options.selection;
    bool fromBazel = false;
    const std::optional<std::string> total = Variable(lookup, "TEST_TOTAL_SHARDS");
    const std::optional<std::string> index = Variable(lookup, "TEST_SHARD_INDEX");
    // Either shard option on the command line makes the variables count for nothing, so an index
    // from one source is never paired with a count from the other.
    if (!selection.shardIndex && !selection.shardCount && (total || index))
    {
        if (!total)
        {
            throw UsageError("TEST_SHARD_INDEX is set but TEST_TOTAL_SHARDS is not");
        }
        if (!index)
        {
            throw UsageError("TEST_TOTAL_SHARDS is set but TEST_SHARD_INDEX is not");
        }
        selection.shardCount = Count("TEST_TOTAL_SHARDS", *total);
        selection.shardIndex = Count("TEST_SHARD_INDEX", *index);
        environment.mShardStatusFile = Variable(lookup, "TEST_SHARD_STATUS_FILE");
        fromBazel = true;
    }
    if (selection.shardAuto && !selection.shardIndex && !fromBazel)
    {
        const std::optional<EnvironmentShard> shard = ShardFromEnvironment(
            [lookup](const char* name) -> const char* { return lookup(name); },
            selection.shardCount);
        if (shard)
        {
            selection.shardIndex = shard->index;
            selection.shardCount = shard->count;
        }
    }
    // Checked after every source has had its turn: a count given alone is fine if the automatic
    // lookup supplied the index, and an error if it found no shard.
    if (selection.shardIndex.has_value() != selection.shardCount.has_value())
    {
        throw UsageError("--shard-index and --shard-count go together");
    }
    if (selection.shardCount)
    {
        if (*selection.shardCount == 0)
        {
            throw UsageError("the shard count must be at least 1");
        }
        // Indexes start at zero: with a count of 4, 0 to 3 pass and 4 throws.
        if (*selection.shardIndex >= *selection.shardCount)
        {
            throw UsageError("shard index " + std::to_string(*selection.shardIndex) +
                             " is not below the shard count " +
                             std::to_string(*selection.shardCount));
        }
        environment.mSharded = true;
    }

    if (!options.junit)
    {
        const std::optional<std::string> xml = Variable(lookup, "XML_OUTPUT_FILE");
        if (xml && !xml->empty())
        {
            options.junit = xml;
        }
    }
    const std::optional<std::string> testOnly = Variable(lookup, "TESTBRIDGE_TEST_ONLY");
    if (testOnly && !selection.defaultPath)
    {
        // An explicit default path wins over the variable. The run command is added only when no
        // commands were given, so existing ones keep their meaning.
        selection.defaultPath = testOnly;
        if (options.commands.empty())
        {
            options.commands.push_back("test.run");
        }
    }
    environment.mPrematureExitFile = Variable(lookup, "TEST_PREMATURE_EXIT_FILE");
    environment.mTemporaryDirectory = Variable(lookup, "TEST_TMPDIR");
    return environment;
}

bool TestEnvironment::Begin(Console& console)
{
    bool written = true;
    std::string error;
    if (mPrematureExitFile && !mPrematureExitFile->empty() && !Touch(*mPrematureExitFile, error))
    {
        console.ReportError("cannot create TEST_PREMATURE_EXIT_FILE '" + *mPrematureExitFile +
                            "': " + error);
        // Forgotten so that End does not unlink a file this run failed to touch.
        mPrematureExitFile.reset();
        written = false;
    }
    if (mSharded && mShardStatusFile && !mShardStatusFile->empty() &&
        !Touch(*mShardStatusFile, error))
    {
        console.ReportError("cannot touch TEST_SHARD_STATUS_FILE '" + *mShardStatusFile +
                            "': " + error);
        written = false;
    }
    // The final 0 keeps a TMPDIR that is already set.
    if (mTemporaryDirectory && !mTemporaryDirectory->empty())
    {
        ::setenv("TMPDIR", mTemporaryDirectory->c_str(), 0);
    }
    return written;
}

void TestEnvironment::End() noexcept
{
    // The reset makes a second call do nothing.
    if (mPrematureExitFile)
    {
        ::unlink(mPrematureExitFile->c_str());
        mPrematureExitFile.reset();
    }
}

// TEST_TMPDIR comes first, so it wins here even where Begin left a different TMPDIR in place;
// empty values are passed over.
std::string ScratchDirectory()
{
    for (const char* name : {"TEST_TMPDIR", "TMPDIR"})
    {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0')
        {
            return value;
        }
    }
    return "/tmp";
}

} // namespace TeluvConsole
