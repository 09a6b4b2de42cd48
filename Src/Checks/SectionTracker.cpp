#include "Checks/SectionTracker.h"

namespace Teluv::CheckSupport
{
namespace
{

thread_local SectionTracker* tCurrent = nullptr;

} // namespace

SectionTracker::SectionTracker() noexcept : mOuter(tCurrent)
{
    tCurrent = this;
}

SectionTracker::~SectionTracker()
{
    tCurrent = mOuter;
}

SectionTracker* SectionTracker::Current() noexcept
{
    return tCurrent;
}

void SectionTracker::StartRun()
{
    mBody = Level{};
    mLevels.clear();
    mStack.clear();
    mLeaf.clear();
}

bool SectionTracker::FinishRun() const
{
    return mBody.pending || mBody.childUnwound;
}

bool SectionTracker::Enter(std::string text, int line)
{
    Path path = mStack;
    path.emplace_back(std::move(text), line);
    if (mDone.count(path) != 0)
    {
        return false;
    }
    Level& level = Top();
    if (level.entered)
    {
        level.pending = true;
        return false;
    }
    level.entered = true;
    mStack = std::move(path);
    mLeaf = mStack;
    mLevels.push_back(Level{});
    return true;
}

void SectionTracker::Leave(bool unwinding)
{
    const Level level = mLevels.back();
    mLevels.pop_back();
    if (!level.pending && !level.childUnwound)
    {
        mDone.insert(mStack);
    }
    else
    {
        Top().pending = true; // not finished: the enclosing ones neither
    }
    if (unwinding)
    {
        Top().childUnwound = true;
    }
    mStack.pop_back();
}

std::string SectionTracker::LeafText() const
{
    std::string text;
    for (const Step& step : mLeaf)
    {
        text += text.empty() ? "" : " / ";
        text += step.first;
    }
    return text;
}

} // namespace Teluv::CheckSupport
