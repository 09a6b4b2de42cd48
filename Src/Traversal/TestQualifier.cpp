#include "Traversal/TestQualifier.h"

#include "Driver/ModuleStatics.h"
#include "Traversal/PathTokenizer.h"

#include <Teluv/TestSuite.h>
#include <TeluvFoundation/AddressRange.h>
#include <kestova/config/ThrowError.h>
#include <kestova/debug/Contract.h>

#include <stdexcept>

namespace Teluv
{
namespace
{

// The check reports the source file as the host's tools expect to find it.
constexpr const char* kSourceFile = "..\\..\\Src\\TestQualifier.cpp";
constexpr long kEnterLine = 55;
constexpr long kLeaveLine = 67;

// True when the suite may be used. Otherwise the violation is reported, and false comes
// back only if the host's error returned rather than threw.
bool IsUsableSuite(const TestSuite& inTestSuite, const char* operation, long line)
{
    if (IsValidAddressRange(&inTestSuite, sizeof(TestSuite), false))
    {
        return true;
    }
    if (kestova::debug::BreakAfterContractDialog("IsValidObject(inTestSuite)", kSourceFile,
                                                 operation, line) &&
        kestova::debug::IsDebuggerAttached())
    {
        kestova::debug::BreakIntoDebugger();
    }
    const kestova::config::ReplacementValue value0, value1, value2, value3;
    kestova::config::ThrowError(
        kestova::config::kErrorLevelError,
        "$$$/kestova/utility/Error/Contract/InputContractViolation=An input contract violation "
        "has occurred!",
        105, 25, true, value0, value1, value2, value3);
    return false;
}

} // namespace

TestQualifier::TestQualifier() = default;

TestQualifier::~TestQualifier() = default;

bool TestQualifier::VisitEnterSelf(TestSuite& inTestSuite)
{
    if (!IsUsableSuite(inTestSuite, "Teluv::TestQualifier::VisitEnterSelf", kEnterLine))
    {
        return false;
    }
    mCurrentPath += inTestSuite.Name();
    mCurrentPath += PathSeparator;
    mRelativeStart = FindRelativeStart();
    return true;
}

bool TestQualifier::VisitLeaveSelf(TestSuite& inTestSuite)
{
    if (!IsUsableSuite(inTestSuite, "Teluv::TestQualifier::VisitLeaveSelf", kLeaveLine))
    {
        return false;
    }
    const std::size_t removed = inTestSuite.Name().size() + PathSeparator.size();
    if (removed > mCurrentPath.size())
    {
        // A leave without its enter: the path is left as it was.
        throw std::length_error("Teluv::TestQualifier::VisitLeaveSelf: unbalanced leave");
    }
    mCurrentPath.resize(mCurrentPath.size() - removed);
    mRelativeStart = FindRelativeStart();
    return true;
}

UTF16String TestQualifier::RelativePath() const
{
    const std::u16string_view relative = RelativeView();
    return UTF16String(relative.data(), relative.size());
}

std::u16string_view TestQualifier::Qualify(const Test& inTestCase, UTF16String& qualifiedName) const
{
    qualifiedName.assign(mCurrentPath);
    qualifiedName += inTestCase.mName;
    // The relative path is the end of the current path, which begins the qualified name.
    const std::size_t relativeStart = mCurrentPath.size() - RelativeView().size();
    return std::u16string_view(qualifiedName).substr(relativeStart);
}

// Found as the relative path is defined: split the current path at the separator, take
// the first token (the root suite's name) and what follows the separators after it. Done
// when the path changes, once per suite entered or left, not for every case that asks.
std::size_t TestQualifier::FindRelativeStart() const
{
    PathTokenizer tokenizer(mCurrentPath, PathSeparator, 0);
    tokenizer.NextToken();
    const std::size_t rest = tokenizer.Position();
    return rest == PathTokenizer::kNoPosition ? mCurrentPath.size() : rest;
}

} // namespace Teluv
