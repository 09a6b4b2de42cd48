/*
 * Stands between the modules' test registrations and the library: each call is noted in the list
 * set by Record, if there is one, then forwarded to the function set by SetLibraryFunction, if
 * there is one.
 */
#include "host/Registrations.h"

namespace TeluvConsole::Registrations
{
namespace
{

Register gLibrary = nullptr;
std::vector<Teluv::UTF16String>* gRecorded = nullptr;

} // namespace

// Has to match the definition below; changing its parameter types changes the mangled name.
const char* const kSymbol = "_ZN5Teluv12TestRegistry12RegisterTestERKNSt7__cxx1112basic_"
                            "stringIDsSt11char_traitsIDsEN7kestova7utility9AllocatorIDsEEEEPFP"
                            "NS_4TestEvE";

void SetLibraryFunction(Register function) noexcept
{
    gLibrary = function;
}

void Record(std::vector<Teluv::UTF16String>* paths) noexcept
{
    gRecorded = paths;
}

} // namespace TeluvConsole::Registrations

// Interposes on the library's definition; see Registrations.h.
void Teluv::TestRegistry::RegisterTest(const UTF16String& path, TestFactory factory)
{
    if (TeluvConsole::Registrations::gRecorded != nullptr)
    {
        TeluvConsole::Registrations::gRecorded->push_back(path);
    }
    if (TeluvConsole::Registrations::gLibrary != nullptr)
    {
        TeluvConsole::Registrations::gLibrary(path, factory);
    }
}
