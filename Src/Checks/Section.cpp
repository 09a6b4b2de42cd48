/*
 * Asks the thread's current tracker to enter a section for one scope, and leaves it on destruction
 * if it was entered.
 */
#include <Teluv/Sections.h>

#include "Checks/SectionTracker.h"

#include <exception>
#include <string>

namespace Teluv::CheckSupport
{

Section::Section(int line, Chars prefix, Chars text)
    : mTracker(SectionTracker::Current()), mExceptions(std::uncaught_exceptions())
{
    mEntered = mTracker == nullptr ||
               mTracker->Enter(std::string(prefix.data, prefix.size).append(text.data, text.size),
                               line);
}

Section::~Section()
{
    if (mTracker != nullptr && mEntered)
    {
        // An exception already in flight at construction does not count: 1 then and 1 now gives
        // false.
        mTracker->Leave(std::uncaught_exceptions() > mExceptions);
    }
}

} // namespace Teluv::CheckSupport
