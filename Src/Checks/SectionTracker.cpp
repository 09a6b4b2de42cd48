/*
 * Decides, over repeated runs of a body, which sections each run goes into. StartRun clears the
 * position but keeps the finished paths; Enter and Leave then pair up as a stack, and FinishRun
 * reads what they left in the body's own level. Trackers nest per thread, so they must be
 * destroyed in reverse order of construction.
 */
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
    if (mSections != nullptr)
    {
        mSections->levels.clear();
        mSections->stack.clear();
        mSections->leaf.clear();
    }
}

bool SectionTracker::FinishRun() const
{
    return mBody.pending || mBody.childUnwound;
}

bool SectionTracker::Enter(std::string text, int line)
{
    if (mSections == nullptr)
    {
        mSections = std::make_unique<Sections>();
    }
    Sections& sections = *mSections;
    Path path = sections.stack;
    path.emplace_back(std::move(text), line);
    if (sections.done.count(path) != 0)
    {
        return false;
    }
    Level& level = Top();
    if (level.entered)
    {
        // With A and B side by side, the first run enters A and marks B pending here; the second
        // finds A done and enters B.
        level.pending = true;
        return false;
    }
    level.entered = true;
    sections.stack = std::move(path);
    // Leave does not shorten this copy, so LeafText still names the section after it was left.
    sections.leaf = sections.stack;
    sections.levels.push_back(Level{});
    return true;
}

void SectionTracker::Leave(bool unwinding)
{
    Sections& sections = *mSections; // made by the Enter this leaves
    const Level level = sections.levels.back();
    sections.levels.pop_back();
    if (!level.pending && !level.childUnwound)
    {
        // Also reached when an exception leaves the section, so a failed leaf is not entered
        // again.
        sections.done.insert(sections.stack);
    }
    else
    {
        Top().pending = true; // not finished: the enclosing ones neither
    }
    if (unwinding)
    {
        // The code after the section was cut off and may hold more sections, so the enclosing
        // level needs another run.
        Top().childUnwound = true;
    }
    sections.stack.pop_back();
}

std::string SectionTracker::LeafText() const
{
    std::string text;
    if (mSections == nullptr)
    {
        return text;
    }
    for (const Step& step : mSections->leaf)
    {
        text += text.empty() ? "" : " / ";
        text += step.first;
    }
    return text;
}

} // namespace Teluv::CheckSupport
