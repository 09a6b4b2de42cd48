/*
 * Lists the cases a path selects by passing the host a selector that accepts each case it is asked
 * about and records it.
 */
#include "run/CaseList.h"

#include "host/Host.h"

#include <Teluv/CaseSelector.h>

namespace TeluvConsole
{
namespace
{

class RecordingSelector final : public Teluv::CaseSelector
{
public:
    explicit RecordingSelector(std::vector<SelectedCase>& cases) : mCases(cases) {}
    bool Selects(const Teluv::UTF16String& qualifiedName, std::size_t index) override
    {
        mCases.push_back({static_cast<std::uint32_t>(index), qualifiedName});
        return true;
    }

private:
    std::vector<SelectedCase>& mCases;
};

} // namespace

std::vector<SelectedCase> SelectCases(Host& host, const Teluv::UTF16String& path)
{
    // Declared before the recorder, which holds a reference to it and fills it during Enumerate.
    std::vector<SelectedCase> cases;
    RecordingSelector recorder(cases);
    host.Enumerate(path, recorder);
    return cases;
}

} // namespace TeluvConsole
