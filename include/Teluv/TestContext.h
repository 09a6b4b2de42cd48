#pragma once

#include <Teluv/Export.h>
#include <Teluv/UTF16.h>

#include <set>
#include <vector>

namespace Teluv
{

class CaseSelector;
struct OfferedCase;

// The state one listing or run shares, and where its text goes: the trace stream, the
// target paths that select test cases, the verbose and terminated flags, and the
// qualified names of the cases that passed, failed and were skipped, from which the
// summary is printed. The driver owns one and reuses it; the runner hands it to every case's Run.
class TestContext
{
public:
    TELUV_INTERNAL TestContext();
    TELUV_INTERNAL ~TestContext();

    TestContext(const TestContext&) = delete;
    TestContext& operator=(const TestContext&) = delete;

    // Points all text at `stream`, replacing any earlier one. The stream is not owned:
    // keep it alive while listings and runs write to it.
    TELUV_API void SetTraceOut(UTF16OutputStream& stream);
    // The stream last set. Until SetTraceOut is first called it is a stream that accepts
    // and discards everything, so early writes are harmless and go nowhere.
    TELUV_API UTF16OutputStream& TraceOut() const;

    // Stores the target path normalised: a path that does not begin with "root" gets
    // "root." in front. A path held already changes nothing.
    TELUV_INTERNAL void AddTargetPath(const UTF16String& path);
    // True when the name is not empty and some target path is a prefix of it, with the
    // capitals A-Z folded to small letters on both sides.
    // With a case selector set, a name the paths select is also offered to it, with its
    // index among the names the paths selected so far, and kept only when it agrees.
    TELUV_INTERNAL bool IsSelected(const UTF16String& qualifiedName) const;
    // The same, but the selector is offered the name under the index the next name will
    // take, which this one does not use up: for a listed case that never runs.
    TELUV_INTERNAL bool IsSelectedWithoutIndex(const UTF16String& qualifiedName) const;
    // Both with what the walk knows of the case, for the selector (CaseSelector::SelectsCase).
    TELUV_INTERNAL bool IsSelected(const UTF16String& qualifiedName,
                                   const OfferedCase& offered) const;
    TELUV_INTERNAL bool IsSelectedWithoutIndex(const UTF16String& qualifiedName,
                                               const OfferedCase& offered) const;
    // Not owned; null for none. Reset clears it.
    TELUV_INTERNAL void SetCaseSelector(CaseSelector* selector);

    void SetVerbose(bool verbose) { mVerbose = verbose; }
    bool IsVerbose() const { return mVerbose; }
    void TerminateSequence() { mTerminated = true; }
    bool IsSequenceTerminated() const { return mTerminated; }

    TELUV_INTERNAL void AddPassedTest(const UTF16String& qualifiedName);
    TELUV_INTERNAL void AddFailedTest(const UTF16String& qualifiedName);
    // The names of the cases that passed, in order. A run may pass very many, so they are
    // kept front-coded, a few bytes each, and made into strings here only when asked for.
    TELUV_INTERNAL std::vector<UTF16String> PassedTests() const;
    std::size_t PassedCount() const { return mPassedCount; }
    const std::vector<UTF16String>& FailedTests() const { return mFailedTests; }
    // A skipped case counts among those run, and is neither passed nor failed.
    TELUV_INTERNAL void AddSkippedTest(const UTF16String& qualifiedName);
    const std::vector<UTF16String>& SkippedTests() const { return mSkippedTests; }

    // Writes the summary of the run: the counts of tests run and failed, then, only when
    // some case was skipped, the count of those skipped and, when any failed, their
    // qualified names in the order they failed.
    TELUV_INTERNAL void PrintSummary();
    // Clears both flags, the target paths and the three lists; the trace stream stays.
    TELUV_INTERNAL void Reset();

private:
    bool IsSelectedByPath(const UTF16String& qualifiedName) const;

    std::set<UTF16String> mTargetPaths;
    UTF16OutputStream* mTraceOut = nullptr;
    bool mTerminated = false;
    bool mVerbose = false;
    std::vector<unsigned char> mPassedNames; // front-coded, one after another
    std::vector<UTF16String> mFailedTests;
    // Last, so that the members before them keep their places.
    std::vector<UTF16String> mSkippedTests;
    CaseSelector* mSelector = nullptr;
    mutable std::size_t mOffered = 0; // names offered to the selector in this walk
    std::size_t mPassedCount = 0;
    UTF16String mLastPassed; // what the next passed name is coded against
};

} // namespace Teluv
