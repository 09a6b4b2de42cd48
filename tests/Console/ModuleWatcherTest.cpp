#include "host/ModuleWatcher.h"

#include "Support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace
{

using TeluvConsole::ModuleWatcher;

// As a linker puts a new build in place: a new file renamed over the old one.
void Rebuild(const std::string& path, const std::string& content)
{
    const std::string partial = path + ".partial";
    std::ofstream(partial) << content;
    ASSERT_EQ(std::rename(partial.c_str(), path.c_str()), 0);
}

class ModuleWatcherTest : public testing::Test
{
protected:
    void SetUp() override
    {
        Rebuild(mFirst, "first");
        Rebuild(mSecond, "second");
        std::string error;
        ASSERT_TRUE(mWatcher.Watch({mFirst}, error)) << error;
        ASSERT_FALSE(mWatcher.TakeEvents());
    }

    TeluvTesting::TemporaryDirectory mDirectory{"watcher"};
    TeluvTesting::TemporaryDirectory mOther{"watcher-other"};
    std::string mFirst = mDirectory / "first.so";
    std::string mSecond = mOther / "second.so";
    ModuleWatcher mWatcher;
};

// The modules are watched anew after every reload; a rebuild that lands while they reload
// must not be lost with the old watch.
TEST_F(ModuleWatcherTest, ARebuildBeforeTheWatchIsRenewedIsStillSeen)
{
    Rebuild(mFirst, "rebuilt");
    std::string error;
    ASSERT_TRUE(mWatcher.Watch({mFirst}, error)) << error;
    EXPECT_TRUE(mWatcher.TakeEvents());
}

TEST_F(ModuleWatcherTest, AFileNoLongerWatchedIsNotReported)
{
    std::string error;
    ASSERT_TRUE(mWatcher.Watch({mSecond}, error)) << error;
    Rebuild(mFirst, "rebuilt");
    EXPECT_FALSE(mWatcher.TakeEvents());
    Rebuild(mSecond, "rebuilt");
    EXPECT_TRUE(mWatcher.TakeEvents());
}

} // namespace
