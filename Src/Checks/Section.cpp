#include <Teluv/Sections.h>

#include "Checks/SectionTracker.h"

#include <exception>
#include <string>

namespace Teluv::CheckSupport
{

Section::Section(int line, std::string_view prefix, std::string_view text)
    : mTracker(SectionTracker::Current()), mExceptions(std::uncaught_exceptions())
{
    mEntered = mTracker == nullptr ||
               mTracker->Enter(std::string(prefix).append(text.data(), text.size()), line);
}

Section::~Section()
{
    if (mTracker != nullptr && mEntered)
    {
        mTracker->Leave(std::uncaught_exceptions() > mExceptions);
    }
}

} // namespace Teluv::CheckSupport
