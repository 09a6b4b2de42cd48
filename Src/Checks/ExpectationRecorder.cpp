#include "Checks/ExpectationRecorder.h"

namespace Teluv::CheckSupport
{
namespace
{

// A plain pointer: nothing for the thread to destroy, so nothing that would keep the
// library loaded.
thread_local ExpectationRecorder* tCurrent = nullptr;

} // namespace

ExpectationRecorder::ExpectationRecorder() noexcept : mOuter(tCurrent)
{
    tCurrent = this;
}

ExpectationRecorder::~ExpectationRecorder()
{
    tCurrent = mOuter;
}

ExpectationRecorder* ExpectationRecorder::Current() noexcept
{
    return tCurrent;
}

void ExpectationRecorder::Record(const UTF16String& message)
{
    if (!mMessages.empty())
    {
        mMessages += u'\n';
    }
    mMessages += message;
}

} // namespace Teluv::CheckSupport
