#pragma once

// Runs through the exported driver as a host does, and compares what it wrote.
#include <Teluv/UnitTesting.h>

#include "Support/Transcript.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

namespace TeluvHardening
{

// Registers a factory for the lifetime of the object and withdraws it afterwards, so
// that the process-wide registry holds nothing of a test once it is over.
class ScopedRegistration
{
public:
    ScopedRegistration(const char16_t* path, Teluv::TestFactory factory)
        : mPath(path), mFactory(factory)
    {
        Teluv::TestRegistry::RegisterTest(mPath, mFactory);
    }
    ~ScopedRegistration() { Teluv::TestRegistry::UnregisterTest(mPath, mFactory); }

    ScopedRegistration(const ScopedRegistration&) = delete;
    ScopedRegistration& operator=(const ScopedRegistration&) = delete;

private:
    Teluv::UTF16String mPath;
    Teluv::TestFactory mFactory;
};

// Every test starts and ends without a driver, so no tree or trace stream carries over.
class DriverTest : public ::testing::Test
{
protected:
    void SetUp() override { Teluv::TestDriver::Terminate(); }
    void TearDown() override
    {
        Teluv::TestDriver::SetRunObserver(nullptr);
        Teluv::TestDriver::Terminate();
    }
};

// What an observer saw of one run.
class RecordingObserver : public Teluv::RunObserver
{
public:
    void CaseFinished(const Teluv::UTF16String&, Outcome outcome, std::u16string_view) override
    {
        outcomes.push_back(outcome);
    }
    void RunFinished(std::size_t run, std::size_t failed, bool wasTerminated) override
    {
        ++finished;
        testsRun = run;
        testsFailed = failed;
        terminated = wasTerminated;
    }

    std::vector<Outcome> outcomes;
    int finished = 0;
    std::size_t testsRun = 0;
    std::size_t testsFailed = 0;
    bool terminated = false;
};

// Compares two texts whole. A short difference is shown in full; a long one by the sizes,
// the first code unit that differs and a little of both texts around it, so that a
// transcript of megabytes does not flood the test's output.
inline void ExpectSameText(const std::string& actual, const std::string& expected)
{
    constexpr std::size_t kShown = 2000;
    if (actual.size() <= kShown && expected.size() <= kShown)
    {
        EXPECT_EQ(actual, expected);
        return;
    }
    if (actual == expected)
    {
        return;
    }
    const auto mismatch =
        std::mismatch(actual.begin(), actual.end(), expected.begin(), expected.end());
    const std::size_t at = static_cast<std::size_t>(mismatch.first - actual.begin());
    const std::size_t from = at > 80 ? at - 80 : 0;
    ADD_FAILURE() << "the texts differ at " << at << " (sizes " << actual.size() << " and "
                  << expected.size() << ")\n  actual:   ..." << actual.substr(from, 160)
                  << "\n  expected: ..." << expected.substr(from, 160);
}

// The run's whole transcript as the host would see it: heading, the cases' reports, the
// summary. `reports` is the text between the heading and the summary's line break.
inline std::string RunTranscript(const std::string& path, const std::string& reports,
                                 const std::vector<std::string>& failed, std::size_t run)
{
    std::string heading = "Running tests";
    if (!path.empty())
    {
        heading += " (" + path + ")";
    }
    heading += ":";
    std::string text = heading + "\n" + std::string(heading.size(), '-') + "\n" + reports +
                       "\nTest Summary:\n    " + std::to_string(run) + " test(s) were run.\n    " +
                       std::to_string(failed.size()) + " test(s) failed.\n";
    if (!failed.empty())
    {
        text += "    Failed tests:\n";
        for (const std::string& name : failed)
        {
            text += "        " + name + "\n";
        }
    }
    return text;
}

// One case's report in a verbose run: its running line, what it wrote itself, its elapsed
// time and, when it threw, the outcome line; then the blank line, and the termination.
inline std::string CaseReport(const std::string& shownName, const std::string& written = {},
                              const std::string* outcomeLine = nullptr, bool terminates = false)
{
    std::string text =
        "Running: " + shownName + "\n" + written + "Elapsed Time: <ticks> clock ticks.\n";
    if (outcomeLine != nullptr)
    {
        text += *outcomeLine + "\n";
    }
    text += "\n";
    if (terminates)
    {
        text += "Test sequence terminated!\n";
    }
    return text;
}

} // namespace TeluvHardening
