/*
 * Draws one status row in place and wipes it again. Show rewrites the row without a line feed, and
 * Erase acts only if something was drawn, so a disabled Progress writes nothing.
 */
#include "run/Progress.h"

#include "run/Protocol.h"

#include <cstdio>

namespace TeluvConsole
{

void Progress::Show(std::size_t done, std::size_t total, std::size_t failed,
                    const std::string& longest, std::chrono::steady_clock::duration longestFor)
{
    const auto now = std::chrono::steady_clock::now();
    if (!mEnabled || now - mLast < std::chrono::milliseconds(100))
    {
        return;
    }
    mLast = now;
    using Seconds = std::chrono::duration<double>;
    char line[160];
    // Gives, say, "[3/10] 1 failed, 2.5 s". The escape in front clears the row first, or the tail
    // of a longer line would stay visible.
    int length = std::snprintf(line, sizeof line, "\r\x1b[K[%zu/%zu] %zu failed, %.1f s", done,
                               total, failed, Seconds(now - mStart).count());
    std::string text(line, static_cast<std::size_t>(length));
    if (!longest.empty())
    {
        // Cut to keep the line on one row of a narrow terminal.
        text += ", longest: " + longest.substr(0, 48);
        length = std::snprintf(line, sizeof line, " (%.1f s)", Seconds(longestFor).count());
        text.append(line, static_cast<std::size_t>(length));
    }
    Protocol::WriteAll(mDescriptor, text.data(), text.size());
    mShown = true;
}

void Progress::Erase() noexcept
{
    if (mShown)
    {
        static const char kErase[] = "\r\x1b[K";
        // One less than the array, so that the terminating zero is not sent.
        Protocol::WriteAll(mDescriptor, kErase, sizeof kErase - 1);
        mShown = false;
        // Drawn again at the next chance, not after the usual pause.
        mLast = {};
    }
}

} // namespace TeluvConsole
