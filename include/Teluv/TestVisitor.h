#pragma once

#include <Teluv/Export.h>

namespace Teluv
{

class TestCaseBase;
class TestSuite;

// A walk over the test tree. The tree drives it by double dispatch: a suite calls
// VisitEnterSelf, then (only if that returned true) its children's Accept in order,
// stopping at the first child that returns false, then always VisitLeaveSelf, whose
// result becomes the suite's; a test case calls VisitSelf. Every enter is therefore
// paired with a leave of the same suite, unless an exception leaves the walk.
class TELUV_API TestVisitor
{
public:
    TestVisitor() = default;
    // Defined in the library, so that its type information and virtual table live there in
    // every build, optimised or not.
    virtual ~TestVisitor();

    // A suite is being entered; false skips its children.
    virtual bool VisitEnterSelf(TestSuite&) { return true; }
    // A test case is visited; false stops its later siblings.
    virtual bool VisitSelf(TestCaseBase& inTestCase) = 0;
    // A suite is being left; false stops its later siblings.
    virtual bool VisitLeaveSelf(TestSuite&) { return true; }

protected:
    TestVisitor(const TestVisitor&) = default;
    TestVisitor& operator=(const TestVisitor&) = default;
};

} // namespace Teluv
