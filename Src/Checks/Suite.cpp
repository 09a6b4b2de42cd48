#include "Checks/CaseNodes.h"

#include <Teluv/CaseSelector.h>
#include <Teluv/DisabledTestCase.h>
#include <Teluv/Registration.h>
#include <Teluv/TestCaseBase.h>
#include <Teluv/TestSuite.h>

#include "Checks/CaseOutcome.h"
#include "Execution/ReturnedFailure.h"

#include <TeluvFoundation/StdConstString.h>
#include <kestova/utility/Unicode.h>

#include <algorithm>
#include <memory>
#include <typeinfo>
#include <vector>

namespace Teluv::CheckSupport
{
namespace
{

class BodyCase final : public TestCaseBase
{
public:
    BodyCase(const std::string& name, const CaseEntry& entry)
        : TestCaseBase(StdConstString(name.c_str())), mEntry(entry)
    {
    }
    BodyCase(const UTF16String& name, const CaseEntry& entry) : TestCaseBase(name), mEntry(entry)
    {
    }

    void Run(TestContext& context) override
    {
        RunCaseInto(context, mEntry.run, mEntry.index, *mEntry.info,
                    ReturnedFailure::Take(*this));
    }

    const CaseInfo* Declaration() const noexcept { return mEntry.info; }

private:
    CaseEntry mEntry;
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

std::string Indexed(const char* name, const std::string& inBrackets)
{
    std::string text = name;
    text += '[';
    text += inBrackets;
    text += ']';
    return text;
}

} // namespace

// The library takes a narrow name one byte per character, so other text goes as UTF-16.
Test* MakeCase(const CaseEntry& entry)
{
    const bool ascii = kestova::unicode::IsAscii(entry.name);
    if (entry.info->kind == CaseKind::Disabled)
    {
        return ascii ? new DisabledTestCase(StdConstString(entry.name.c_str()), *entry.info)
                     : new DisabledTestCase(Detail::PathOf(entry.name), *entry.info);
    }
    return ascii ? new BodyCase(entry.name, entry)
                 : new BodyCase(Detail::PathOf(entry.name), entry);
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

std::string RowCaseName(const char* name, const char* row, std::size_t index)
{
    return Indexed(name, row != nullptr ? std::string(row) : std::to_string(index));
}

std::string TypedCaseName(const char* name, std::string_view types, std::size_t count,
                          std::size_t index)
{
    const std::vector<std::string> names = TypeNames(types, count);
    return Indexed(name, names.empty() ? std::to_string(index) : names[index]);
}

struct Suite::Child
{
    CaseEntry entry;    // a case
    const Suite* suite; // or a nested suite
};

Suite::Suite(const char* name, TopLevel, TestFactory factory)
    : mName(name), mPath(Detail::PathOf(name)), mFactory(factory)
{
    TestRegistry::RegisterTest(mPath, mFactory);
}

Suite::Suite(const char* name, Suite& parent, TestFactory) : mName(name), mParent(&parent)
{
    parent.mChildren.push_back(Child{{}, this});
}

Suite::~Suite()
{
    if (mParent == nullptr)
    {
        TestRegistry::UnregisterTest(mPath, mFactory);
    }
    else
    {
        auto& children = mParent->mChildren;
        children.erase(std::remove_if(children.begin(), children.end(),
                                      [this](const Child& child) { return child.suite == this; }),
                       children.end());
    }
}

void Suite::AddCase(CaseEntry entry)
{
    mChildren.push_back(Child{std::move(entry), nullptr});
}

void Suite::AddCase(CaseRun run, const CaseInfo& info)
{
    AddCase(CaseEntry{info.name, run, 0, &info});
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
    for (const Child& child : mChildren)
    {
        // AddTest leaves the test with the caller when it cannot take it.
        std::unique_ptr<Test> test(child.suite != nullptr ? child.suite->Make()
                                                          : MakeCase(child.entry));
        suite->AddTest(test.get());
        test.release();
    }
    return owner.release();
}

} // namespace Teluv::CheckSupport
