#pragma once

#include <Teluv/UTF16String.h>

#include <cstddef>
#include <set>
#include <utility>

namespace Teluv
{

namespace CheckSupport
{
struct CaseInfo;
}

// What the library knows of an offered case besides its name.
struct OfferedCase
{
    // The declaration that made it (TELUV_CASE and its kin): its file, line and tags, shared
    // by every row and type of one declaration. Null for a case a module made otherwise.
    const CheckSupport::CaseInfo* declaration = nullptr;
    bool disabled = false; // a DisabledTestCase, offered by listings only
};

// Narrows a listing or run to some of the cases that its target path selects, for hosts
// that hand cases out one by one (worker processes, shards, one CTest test per case).
// Pass one to the TestDriver::List, Run or Enumerate overloads that take it; the driver
// does not keep it after the call. Defined completely here, so a host derives from it
// without linking the library.
class CaseSelector
{
public:
    virtual ~CaseSelector() = default;

    // Called once for every case the target path selects, in tree order, with `index`
    // counting those cases from 0 within this listing or run (a name installed twice is
    // offered twice, under two indexes). True keeps the case: it is listed or run as the
    // path alone would have it. False leaves it out as if the path had not selected it: no
    // line, no run, not counted. What it throws passes out of the listing or run. A
    // disabled case (DisabledTestCase) never runs and takes no index: a run and an
    // enumeration do not offer it, a listing offers it under the index of the case after it.
    virtual bool Selects(const UTF16String& qualifiedName, std::size_t index) = 0;
    // What the library calls: Selects with what it knows of the case, for a selector that
    // chooses by tag or records where cases are declared. By default the name decides.
    virtual bool SelectsCase(const UTF16String& qualifiedName, std::size_t index,
                             const OfferedCase& offered)
    {
        static_cast<void>(offered);
        return Selects(qualifiedName, index);
    }

protected:
    CaseSelector() = default;
    CaseSelector(const CaseSelector&) = default;
    CaseSelector& operator=(const CaseSelector&) = default;
};

// Keeps exactly the cases with the given qualified names ("root.Math.Add"), compared code
// unit by code unit: unlike a target path it never takes "root.Math.AddMore" along.
class ExactCaseSelector final : public CaseSelector
{
public:
    ExactCaseSelector() = default;
    explicit ExactCaseSelector(std::set<UTF16String> qualifiedNames)
        : mNames(std::move(qualifiedNames))
    {
    }

    void Add(UTF16String qualifiedName) { mNames.insert(std::move(qualifiedName)); }

    bool Selects(const UTF16String& qualifiedName, std::size_t) override
    {
        return mNames.count(qualifiedName) != 0;
    }

private:
    std::set<UTF16String> mNames;
};

} // namespace Teluv
