#pragma once

// The progress line of a supervised run on a terminal's standard error: cases done of the
// total, failures, time so far and the case that has run longest. It is redrawn in place
// and erased before the transcript writes, so the two never mix on one screen.
#include <chrono>
#include <cstddef>
#include <string>

namespace TeluvConsole
{

class Progress
{
public:
    Progress(bool enabled, int descriptor) : mEnabled(enabled), mDescriptor(descriptor) {}
    ~Progress() { Erase(); }
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    bool Enabled() const noexcept { return mEnabled; }
    // Redraws at most ten times a second; `longest` is UTF-8, empty when none runs.
    void Show(std::size_t done, std::size_t total, std::size_t failed, const std::string& longest,
              std::chrono::steady_clock::duration longestFor);
    void Erase() noexcept;

private:
    bool mEnabled;
    int mDescriptor;
    bool mShown = false;
    std::chrono::steady_clock::time_point mStart = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point mLast{};
};

} // namespace TeluvConsole
