#pragma once

// Sections inside a case body, and the loop that runs a body once per leaf section path:
//
//   TELUV_CASE(Flags)
//   {
//       Parser parser;                     // runs again before every leaf
//       TELUV_GIVEN("two flags")
//       {
//           parser.Add("-a");
//           parser.Add("-b");
//           TELUV_WHEN("both set") { ... }
//           TELUV_WHEN("one set") { ... }
//       }
//   }
//
// Each run of the body enters at most one section at each level: the first one met that
// has not finished. A section has finished once it ran without meeting an unfinished
// section inside it, or once a failure left it. The runs go on until the body itself has
// finished, so every leaf runs once, with the code on its path around it. Compiled into the
// client module; nothing here is exported from it.
#include <Teluv/Checks.h>
#include <Teluv/TestContext.h>
#include <Teluv/TestFailure.h>
#include <Teluv/UTF16.h>
#include <kestova/utility/StringConversion.h>

#include <cstddef>
#include <exception>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Teluv
{
namespace TELUV_DETAIL_LOCAL Detail
{

// Runs body `index` of a declaration (its row or type) once with the run's context.
using CaseRun = void (*)(TestContext&, std::size_t index);

// One run of a case body: every run of every body (each leaf of a case with sections, each
// fixture, row and type) passes through here, so that whatever wraps one run wraps them all.
// The case's place and name go to the failure of an exception that escapes the body. No
// template: a file of many cases compiles this once.
inline void InvokeBody(TestContext& context, CaseRun body, std::size_t index, const char* file,
                       int line, const char* name)
{
    RunCaseBody([body, index](TestContext& run) { body(run, index); }, context, file, line,
                name);
}

// The sections of one case: which have finished, and where the current run of the body is.
class SectionTracker
{
public:
    // A section is known by its text and the line it is written on.
    using Step = std::pair<std::string, int>;
    using Path = std::vector<Step>;

    SectionTracker() : mOuter(Current()) { Current() = this; }
    ~SectionTracker() { Current() = mOuter; }
    SectionTracker(const SectionTracker&) = delete;
    SectionTracker& operator=(const SectionTracker&) = delete;

    // The tracker of the body running on this thread, if any.
    static SectionTracker*& Current() noexcept
    {
        thread_local SectionTracker* current = nullptr;
        return current;
    }

    void StartRun()
    {
        mLevels.assign(1, Level{});
        mStack.clear();
        mLeaf.clear();
    }

    // After a run: true when the body has to run again for a leaf not run yet.
    bool FinishRun() const
    {
        const Level& body = mLevels.front();
        return body.pending || body.childUnwound;
    }

    bool Enter(std::string text, int line)
    {
        Path path = mStack;
        path.emplace_back(std::move(text), line);
        if (mDone.count(path) != 0)
        {
            return false;
        }
        Level& level = mLevels.back();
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

    void Leave(bool unwinding)
    {
        const Level level = mLevels.back();
        mLevels.pop_back();
        if (!level.pending && !level.childUnwound)
        {
            mDone.insert(mStack);
        }
        else
        {
            mLevels.back().pending = true; // not finished: the enclosing ones neither
        }
        if (unwinding)
        {
            mLevels.back().childUnwound = true;
        }
        mStack.pop_back();
    }

    // "Given: two flags / When: both set": the sections the current run entered.
    std::string LeafText() const
    {
        std::string text;
        for (const Step& step : mLeaf)
        {
            text += text.empty() ? "" : " / ";
            text += step.first;
        }
        return text;
    }

private:
    // What one run met at one depth of sections.
    struct Level
    {
        bool entered = false;      // a section was entered here
        bool pending = false;      // an unfinished section was passed over
        bool childUnwound = false; // an exception left the section entered here
    };

    SectionTracker* mOuter;
    std::set<Path> mDone;
    std::vector<Level> mLevels;
    Path mStack;
    Path mLeaf;
};

// The scope of one TELUV_SECTION: entered or passed over, and left when its block ends.
class Section
{
public:
    Section(int line, std::string_view prefix, std::string_view text)
        : mTracker(SectionTracker::Current()), mExceptions(std::uncaught_exceptions())
    {
        // Outside a body that the macros run, a section is a plain block.
        mEntered = mTracker == nullptr ||
                   mTracker->Enter(std::string(prefix).append(text.data(), text.size()), line);
    }
    Section(int line, std::string_view text) : Section(line, {}, text) {}
    ~Section()
    {
        if (mTracker != nullptr && mEntered)
        {
            mTracker->Leave(std::uncaught_exceptions() > mExceptions);
        }
    }
    Section(const Section&) = delete;
    Section& operator=(const Section&) = delete;

    explicit operator bool() const noexcept { return mEntered; }

private:
    SectionTracker* mTracker;
    int mExceptions;
    bool mEntered;
};

// Runs the body once per leaf section path, each run through InvokeBody. A failure ends its
// run only; the next runs still come, and then the case fails with one line per failed run,
// each led by its section path. Anything else thrown ends the case at once.
inline void RunLeaves(TestContext& context, CaseRun body, std::size_t index, const char* file,
                      int line, const char* name)
{
    SectionTracker tracker;
    UTF16String failures;
    bool again = true;
    while (again)
    {
        tracker.StartRun();
        try
        {
            InvokeBody(context, body, index, file, line, name);
        }
        catch (const TestFailure& failure)
        {
            const std::string leaf = tracker.LeafText();
            failures += failures.empty() ? u"" : u"\n";
            if (!leaf.empty())
            {
                failures += u"[";
                failures += kestova::utility::UTF8ToUTF16(leaf);
                failures += u"] ";
            }
            failures += failure.Message();
        }
        catch (...)
        {
            // A skip or an error ends the case; the leaves that failed before still fail it.
            if (failures.empty())
            {
                throw;
            }
            break;
        }
        again = tracker.FinishRun();
    }
    if (!failures.empty())
    {
        throw TestFailure(failures);
    }
}

} // namespace Detail
} // namespace Teluv

// Opens a section of the case body: the braces that follow run in one run of the body
// only, and the case's other code around it runs again for each leaf. Nestable. The text
// names the section in a failure's line; sections are told apart by text and line.
#define TELUV_SECTION(...)                                                                         \
    if (const ::Teluv::Detail::Section teluvDetailSection{__LINE__, __VA_ARGS__};                  \
        teluvDetailSection)

// Sections whose text reads "Given: ...", "When: ...", "Then: ...".
#define TELUV_GIVEN(...)                                                                           \
    if (const ::Teluv::Detail::Section teluvDetailSection{__LINE__, "Given: ", __VA_ARGS__};       \
        teluvDetailSection)
#define TELUV_WHEN(...)                                                                            \
    if (const ::Teluv::Detail::Section teluvDetailSection{__LINE__, "When: ", __VA_ARGS__};        \
        teluvDetailSection)
#define TELUV_THEN(...)                                                                            \
    if (const ::Teluv::Detail::Section teluvDetailSection{__LINE__, "Then: ", __VA_ARGS__};        \
        teluvDetailSection)
