#pragma once

#include <Teluv/Export.h>
#include <Teluv/Test.h>

#include <string>
#include <vector>

namespace Teluv
{

// A named, ordered group of tests. It owns every child from the moment it is added and
// destroys them, in the order they were added, when it is destroyed.
class TELUV_API TestSuite : public Test
{
public:
    // The name is the text up to the first zero byte, one code unit per byte, so a name
    // ends at its first zero byte even when the string holds more behind it.
    explicit TestSuite(const std::string& name);
    // Lets a literal name the suite without choosing between the two constructors.
    explicit TestSuite(const char* name) : TestSuite(std::string(name != nullptr ? name : "")) {}
    TELUV_INTERNAL explicit TestSuite(const StdConstString& name);
    TELUV_INTERNAL ~TestSuite() override;

    // Appends `test`, which must have been made with new, must not be null and must not
    // belong to any suite yet; nothing of this is checked. If growing the child list
    // throws std::bad_alloc, the test is not added and stays the caller's.
    void AddTest(Test* test);

    // VisitEnterSelf; if it returned true, the children's Accept in order, up to the
    // first that returns false; then VisitLeaveSelf, whose result is returned.
    TELUV_INTERNAL bool Accept(TestVisitor& visitor) override;

private:
    std::vector<Test*> mChildren;
};

} // namespace Teluv
