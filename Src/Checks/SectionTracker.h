#pragma once

#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace Teluv::CheckSupport
{

// The sections of one case: which have finished, and where the current run of the body is.
// Each run of the body enters at most one section at each level: the first one met that
// has not finished. A section has finished once it ran without meeting an unfinished
// section inside it, or once a failure left it. The runs go on until the body itself has
// finished, so every leaf runs once, with the code on its path around it.
class SectionTracker
{
public:
    SectionTracker() noexcept;
    ~SectionTracker();
    SectionTracker(const SectionTracker&) = delete;
    SectionTracker& operator=(const SectionTracker&) = delete;

    // The tracker of the body running on this thread, if any.
    static SectionTracker* Current() noexcept;

    void StartRun();
    // After a run: true when the body has to run again for a leaf not run yet.
    bool FinishRun() const;

    bool Enter(std::string text, int line);
    void Leave(bool unwinding);

    // "Given: two flags / When: both set": the sections the current run entered.
    std::string LeafText() const;

private:
    // A section is known by its text and the line it is written on.
    using Step = std::pair<std::string, int>;
    using Path = std::vector<Step>;

    // What one run met at one depth of sections.
    struct Level
    {
        bool entered = false;      // a section was entered here
        bool pending = false;      // an unfinished section was passed over
        bool childUnwound = false; // an exception left the section entered here
    };

    // Made at the first section entered: most cases have none, and pay for none of it.
    struct Sections
    {
        std::set<Path> done;
        std::vector<Level> levels; // inside each section entered
        Path stack;
        Path leaf;
    };

    // The innermost level: the body's, or that of the section entered last.
    Level& Top() noexcept
    {
        return mSections == nullptr || mSections->levels.empty() ? mBody
                                                                 : mSections->levels.back();
    }

    SectionTracker* mOuter;
    Level mBody; // the body's own, apart
    std::unique_ptr<Sections> mSections;
};

} // namespace Teluv::CheckSupport
