/*
 * Gathers the state of a run: where trace text goes, which cases are chosen and how they ended. A
 * name must match a target path before the selector is asked. Passed names are packed into one
 * byte buffer, while failed and skipped ones stay whole strings. Reset empties the results and the
 * selection but leaves the trace stream set.
 */
#include <Teluv/TestContext.h>

#include "Execution/NameCoding.h"
#include "Execution/Trace.h"
#include "Traversal/TargetPath.h"

#include <Teluv/CaseSelector.h>

#include <algorithm>
#include <streambuf>

namespace Teluv
{
namespace
{

// Where text goes before any stream has been set: accepted and dropped, like /dev/null.
class DiscardingBuffer : public std::basic_streambuf<char16_t>
{
protected:
    // Returning eof would report a failed write, so not_eof gives a success value even when c
    // itself is eof.
    int_type overflow(int_type c) override { return traits_type::not_eof(c); }
    std::streamsize xsputn(const char16_t*, std::streamsize count) override { return count; }
};

class DiscardingStream : public UTF16OutputStream
{
public:
    // The buffer is a member, built after the stream base, so it is attached in the body.
    DiscardingStream() { rdbuf(&mBuffer); }

private:
    DiscardingBuffer mBuffer;
};

UTF16OutputStream& Discard()
{
    static DiscardingStream stream;
    return stream;
}

} // namespace

TestContext::TestContext() = default;

// Members go in reverse order of declaration: skipped, failed, passed, then the target
// paths.
TestContext::~TestContext() = default;

void TestContext::SetTraceOut(UTF16OutputStream& stream)
{
    // Only the address is kept: the stream must outlive its use here.
    mTraceOut = &stream;
}

UTF16OutputStream& TestContext::TraceOut() const
{
    return mTraceOut != nullptr ? *mTraceOut : Discard();
}

void TestContext::AddTargetPath(const UTF16String& path)
{
    mTargetPaths.insert(TargetPath::Normalise(path));
}

bool TestContext::IsSelectedByPath(const UTF16String& qualifiedName) const
{
    // With no target paths any_of is false, so nothing is selected.
    return !qualifiedName.empty() &&
           std::any_of(mTargetPaths.begin(), mTargetPaths.end(),
                       [&](const UTF16String& target)
                       { return TargetPath::Matches(target, qualifiedName); });
}

bool TestContext::IsSelected(const UTF16String& qualifiedName) const
{
    return IsSelected(qualifiedName, OfferedCase{});
}

bool TestContext::IsSelectedWithoutIndex(const UTF16String& qualifiedName) const
{
    return IsSelectedWithoutIndex(qualifiedName, OfferedCase{});
}

bool TestContext::IsSelected(const UTF16String& qualifiedName, const OfferedCase& offered) const
{
    if (!IsSelectedByPath(qualifiedName))
    {
        return false;
    }
    // The index counts only names that passed the path check while a selector was set: if the
    // second of three names fails it, the selector sees 0 and 1.
    return mSelector == nullptr || mSelector->SelectsCase(qualifiedName, mOffered++, offered);
}

bool TestContext::IsSelectedWithoutIndex(const UTF16String& qualifiedName,
                                         const OfferedCase& offered) const
{
    // Passes the current index without advancing it, so asking here leaves the numbering of later
    // cases unchanged.
    return IsSelectedByPath(qualifiedName) &&
           (mSelector == nullptr || mSelector->SelectsCase(qualifiedName, mOffered, offered));
}

void TestContext::SetCaseSelector(CaseSelector* selector)
{
    mSelector = selector;
    mOffered = 0;
}

// Room is made first, so that a failed allocation leaves the list as it was.
void TestContext::AddPassedTest(const UTF16String& qualifiedName)
{
    // Worst case for this name: 10 units need at most 2 * 10 + 20 = 40 bytes. Doubling the
    // capacity below keeps regrowth rare.
    const std::size_t most = mPassedNames.size() + NameCoding::MostBytes(qualifiedName);
    if (most > mPassedNames.capacity())
    {
        mPassedNames.reserve(std::max(most, 2 * mPassedNames.capacity()));
    }
    mLastPassed.reserve(qualifiedName.size());
    NameCoding::PutName(mPassedNames, mLastPassed, qualifiedName);
    mLastPassed.assign(qualifiedName);
    ++mPassedCount;
}

std::vector<UTF16String> TestContext::PassedTests() const
{
    std::vector<UTF16String> names;
    names.reserve(mPassedCount);
    // Carried from one round to the next, because GetName keeps the shared leading units already
    // in it and overwrites only the rest.
    UTF16String name;
    const unsigned char* in = mPassedNames.data();
    for (std::size_t index = 0; index < mPassedCount; ++index)
    {
        NameCoding::GetName(in, name);
        names.push_back(name);
    }
    return names;
}

void TestContext::AddFailedTest(const UTF16String& qualifiedName)
{
    mFailedTests.push_back(qualifiedName);
}

void TestContext::AddSkippedTest(const UTF16String& qualifiedName)
{
    mSkippedTests.push_back(qualifiedName);
}

void TestContext::PrintSummary()
{
    UTF16OutputStream& out = TraceOut();
    const long long failed = static_cast<long long>(mFailedTests.size());
    const long long skipped = static_cast<long long>(mSkippedTests.size());
    // Skipped cases count as run: 5 passed, 1 failed and 2 skipped print as 8.
    const long long run = static_cast<long long>(mPassedCount) + failed + skipped;

    using Trace::EndLine;
    using Trace::Literal;
    EndLine(Literal(out, u"Test Summary:"));
    EndLine(Literal(Literal(out, u"    ") << run, u" test(s) were run."));
    EndLine(Literal(Literal(out, u"    ") << failed, u" test(s) failed."));
    if (skipped > 0)
    {
        EndLine(Literal(Literal(out, u"    ") << skipped, u" test(s) skipped."));
    }
    if (failed > 0)
    {
        EndLine(Literal(out, u"    Failed tests:"));
        for (const UTF16String& name : mFailedTests)
        {
            EndLine(Literal(out, u"        ") << name);
        }
    }
}

void TestContext::Reset()
{
    mTerminated = false;
    mVerbose = false;
    mTargetPaths.clear();
    mSelector = nullptr;
    mOffered = 0;
    // clear() keeps the vectors' storage for the next run.
    mPassedNames.clear();
    // PassedTests decodes this many names from the bytes, so both must be emptied together.
    mPassedCount = 0;
    // The first name of the next run must share no units, since decoding starts from an empty
    // name.
    mLastPassed.clear();
    mFailedTests.clear();
    mSkippedTests.clear();
}

} // namespace Teluv
