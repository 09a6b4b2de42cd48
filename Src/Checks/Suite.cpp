#include "Checks/CaseNodes.h"

#include <Teluv/CaseSelector.h>
#include <Teluv/DisabledTestCase.h>
#include <Teluv/Registration.h>
#include <Teluv/TestCaseBase.h>
#include <Teluv/TestFailure.h>
#include <Teluv/TestRegistry.h>
#include <Teluv/TestSuite.h>

#include "Checks/CaseOutcome.h"
#include "Execution/ReturnedFailure.h"

#include <TeluvFoundation/StdConstString.h>
#include <kestova/utility/SmallBlockAllocator.h>
#include <kestova/utility/StringConversion.h>
#include <kestova/utility/Unicode.h>

#include <algorithm>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

namespace Teluv::CheckSupport
{
namespace
{

// A case as a suite keeps it, and as its node runs it.
struct Body
{
    CaseRun run;
    std::size_t index;
    const CaseInfo* info;
};

// A registration path or a node's name: UTF-8 made UTF-16, as the console reads its input.
UTF16String PathOf(std::string_view name)
{
    return kestova::utility::UTF8ToUTF16(name);
}

std::string_view View(const Text& text) noexcept
{
    return {text.data(), text.size()};
}

class BodyCase final : public TestCaseBase
{
public:
    // The name is widened into the node before the constructor returns, so the caller's
    // text is adopted rather than copied once more on the way.
    BodyCase(const char* name, const Body& entry)
        : TestCaseBase(StdConstString::Adoptor::Adopt(name)), mEntry(entry)
    {
    }
    BodyCase(const UTF16String& name, const Body& entry) : TestCaseBase(name), mEntry(entry) {}

    void Run(TestContext& context) override
    {
        RunCaseInto(context, mEntry.run, mEntry.index, *mEntry.info,
                    ReturnedFailure::Take(*this));
    }

    const CaseInfo* Declaration() const noexcept { return mEntry.info; }

    // A tree holds one node per declared case: the host's small blocks cost a fraction of
    // the general heap's for each.
    static void* operator new(std::size_t bytes)
    {
        return kestova::utility::SmallBlockAllocator::Allocate(bytes);
    }
    static void operator delete(void* block, std::size_t bytes) noexcept
    {
        kestova::utility::SmallBlockAllocator::Dispose(block, bytes);
    }

private:
    Body mEntry;
};

// The types of a type list as written, split at the commas outside brackets. Fewer or more
// parts than types (a comma the split cannot see) give no names at all.
std::vector<std::string> TypeNames(std::string_view spelling, std::size_t count)
{
    std::vector<std::string> names(1);
    int depth = 0;
    for (const char c : spelling)
    {
        depth += (c == '<' || c == '(' || c == '[' || c == '{') ? 1 : 0;
        depth -= (c == '>' || c == ')' || c == ']' || c == '}') ? 1 : 0;
        if (c == ',' && depth == 0)
        {
            names.emplace_back();
        }
        else if (c != ' ' || (!names.back().empty() && names.back().back() != ' '))
        {
            names.back() += c;
        }
    }
    for (std::string& name : names)
    {
        while (!name.empty() && name.back() == ' ')
        {
            name.pop_back();
        }
    }
    if (names.size() != count)
    {
        names.clear();
    }
    return names;
}

Text Indexed(const char* name, std::string_view inBrackets)
{
    Text text = name;
    text += '[';
    text += Chars(inBrackets.data(), inBrackets.size());
    text += ']';
    return text;
}

// The library takes a narrow name one byte per character, so other text goes as UTF-16.
// `name` ends with a zero byte.
Test* MakeNamed(std::string_view name, const Body& body)
{
    const bool ascii = kestova::unicode::IsAscii(name);
    if (body.info->kind == CaseKind::Disabled)
    {
        return ascii ? new DisabledTestCase(StdConstString::Adoptor::Adopt(name.data()), *body.info)
                     : new DisabledTestCase(PathOf(name), *body.info);
    }
    return ascii ? new BodyCase(name.data(), body) : new BodyCase(PathOf(name), body);
}

} // namespace

Test* MakeCase(const CaseEntry& entry)
{
    return MakeNamed(View(entry.name), Body{entry.run, entry.index, entry.info});
}

OfferedCase OfferOf(const TestCaseBase& test) noexcept
{
    // Both classes are final, so the exact type decides. A comparison of types costs a
    // pointer compare here (the library makes both), where dynamic_cast walks the hierarchy
    // for every case the walk meets.
    const std::type_info& type = typeid(test);
    if (type == typeid(BodyCase))
    {
        return OfferedCase{static_cast<const BodyCase&>(test).Declaration(), false};
    }
    if (type == typeid(DisabledTestCase))
    {
        return OfferedCase{static_cast<const DisabledTestCase&>(test).Declaration(), true};
    }
    return OfferedCase{};
}

Text RowCaseName(const char* name, const char* row, std::size_t index)
{
    return Indexed(name, row != nullptr ? std::string(row) : std::to_string(index));
}

Text TypedCaseName(const char* name, Chars types, std::size_t count, std::size_t index)
{
    const std::vector<std::string> names = TypeNames({types.data, types.size}, count);
    return Indexed(name, names.empty() ? std::to_string(index) : names[index]);
}

struct RegisteredPath
{
    UTF16String path;
};

RegisteredPath* RegisterTopLevel(const Text& name, TestFactory factory)
{
    auto kept = std::make_unique<RegisteredPath>(RegisteredPath{PathOf(View(name))});
    TestRegistry::RegisterTest(kept->path, factory);
    return kept.release();
}

void UnregisterTopLevel(RegisteredPath* path, TestFactory factory) noexcept
{
    if (path != nullptr)
    {
        TestRegistry::UnregisterTest(path->path, factory);
        delete path;
    }
}

void Skip(Chars reason)
{
    throw TestSkipped(kestova::utility::UTF8ToUTF16({reason.data, reason.size}));
}

namespace
{

struct Child
{
    std::string_view name; // a case, the name as its entry gave it, followed by a zero
    Body body;
    const Suite* suite; // or a nested suite
};

} // namespace

struct Suite::Parts
{
    UTF16String path; // made beforehand, so that unregistering needs no memory
    TestFactory factory = nullptr;
    std::vector<Child> children;
    // The names an entry made (rows, types); a single case's name is its declaration's
    // literal and is not copied. A deque, so that growing it moves no name.
    std::deque<std::string> madeNames;
};

Suite::Suite(const char* name, TopLevel, TestFactory factory)
    : mName(name), mParts(new Parts{PathOf(name), factory, {}, {}})
{
    TestRegistry::RegisterTest(mParts->path, mParts->factory);
}

Suite::Suite(const char* name, Suite& parent, TestFactory) : mName(name), mParent(&parent),
    mParts(new Parts)
{
    parent.mParts->children.push_back(Child{{}, {}, this});
}

Suite::~Suite()
{
    if (mParent == nullptr)
    {
        TestRegistry::UnregisterTest(mParts->path, mParts->factory);
    }
    else
    {
        auto& children = mParent->mParts->children;
        children.erase(std::remove_if(children.begin(), children.end(),
                                      [this](const Child& child) { return child.suite == this; }),
                       children.end());
    }
    delete mParts;
}

void Suite::AddCase(CaseEntry entry)
{
    const std::string& name = mParts->madeNames.emplace_back(View(entry.name));
    mParts->children.push_back(Child{name, Body{entry.run, entry.index, entry.info}, nullptr});
}

void Suite::AddCase(CaseRun run, const CaseInfo& info)
{
    mParts->children.push_back(Child{info.name, Body{run, 0, &info}, nullptr});
}

void Suite::AddCases(CaseEntry (*entry)(std::size_t), std::size_t count)
{
    for (std::size_t index = 0; index < count; ++index)
    {
        AddCase(entry(index));
    }
}

Test* Suite::Make() const
{
    auto* suite = new TestSuite(mName);
    std::unique_ptr<Test> owner(suite);
    for (const Child& child : mParts->children)
    {
        // AddTest leaves the test with the caller when it cannot take it.
        std::unique_ptr<Test> test(child.suite != nullptr ? child.suite->Make()
                                                          : MakeNamed(child.name, child.body));
        suite->AddTest(test.get());
        test.release();
    }
    return owner.release();
}

} // namespace Teluv::CheckSupport
