#pragma once

#include <Teluv/Export.h>
#include <Teluv/UTF16String.h>

namespace Teluv
{

class StdConstString;
class TestVisitor;

// A node of the test tree: a test case or a suite. It carries its own name only, not
// its path; a node has no parent. Nodes are made with the ordinary new and destroyed by
// the suite that owns them, through the virtual destructor. Client modules derive from
// TestCaseBase, never from Test itself.
class TELUV_API Test
{
public:
    TELUV_INTERNAL virtual ~Test();

    Test(const Test&) = delete;
    Test& operator=(const Test&) = delete;

    // Calls the visitor's operation for this node's kind; see TestVisitor.
    virtual bool Accept(TestVisitor& visitor) = 0;

    // A copy of the name, which never changes after construction.
    UTF16String Name() const { return mName; }

protected:
    TELUV_INTERNAL explicit Test(const UTF16String& name);
    // The name is the text up to the first zero byte, one code unit per byte.
    TELUV_INTERNAL explicit Test(const StdConstString& name);

private:
    // The library's walks read the name in place: Name() copies it, once per case.
    friend class TestQualifier;

    UTF16String mName;
};

} // namespace Teluv
