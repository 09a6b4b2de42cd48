#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

#include <cerrno>
#include <stdlib.h>

namespace TeluvTesting
{

// A directory of the test's own under /tmp, removed with everything in it when the object
// goes. Throws when none can be made.
class TemporaryDirectory
{
public:
    explicit TemporaryDirectory(const std::string& purpose = "test")
    {
        std::string pattern = "/tmp/teluv-" + purpose + "-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr)
        {
            throw std::system_error(errno, std::generic_category(), "mkdtemp " + pattern);
        }
        mPath = pattern;
    }
    ~TemporaryDirectory()
    {
        std::error_code ignored;
        std::filesystem::remove_all(mPath, ignored);
    }
    TemporaryDirectory(const TemporaryDirectory&) = delete;
    TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;

    const std::string& Path() const { return mPath; }
    std::string operator/(const std::string& name) const { return mPath + "/" + name; }

private:
    std::string mPath;
};

} // namespace TeluvTesting
