#pragma once

#include <Teluv/UTF16.h>

namespace Teluv::CheckSupport
{

// Collects the failed expectations of one run of a case body, each as its whole message,
// in the order they failed. Made on the stack for the run; while it lives it is where the
// thread's expectations go. Runs nest: the one made last is the one in force.
class ExpectationRecorder
{
public:
    ExpectationRecorder() noexcept;
    ~ExpectationRecorder();
    ExpectationRecorder(const ExpectationRecorder&) = delete;
    ExpectationRecorder& operator=(const ExpectationRecorder&) = delete;

    // The recorder of the run under way on this thread, if any.
    static ExpectationRecorder* Current() noexcept;

    void Record(const UTF16String& message);
    bool Empty() const noexcept { return mMessages.empty(); }
    // Every recorded message, one to a line (their context lines follow each).
    const UTF16String& Messages() const noexcept { return mMessages; }

private:
    ExpectationRecorder* mOuter;
    UTF16String mMessages;
};

} // namespace Teluv::CheckSupport
