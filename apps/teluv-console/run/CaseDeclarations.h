#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace Teluv::CheckSupport
{
struct CaseInfo;
}

namespace TeluvConsole
{

// Where a case is declared and its tags, as the case macros recorded them, copied out of
// the module.
struct CaseDeclaration
{
    std::string file; // as the module's __FILE__ spelled it
    unsigned line = 0;
    std::vector<std::string> tags; // UTF-8, in their order
};

CaseDeclaration DeclarationOf(const Teluv::CheckSupport::CaseInfo& info);

// The declarations of the cases of the latest walks, by qualified name, for the reports
// of a run: the selection notes each case it keeps (Selection::SetDeclarations) before the
// case runs, here or in a worker.
class CaseDeclarations
{
public:
    // Null forgets the name: a case a module made without the macros.
    void Note(std::u16string_view qualifiedName, const Teluv::CheckSupport::CaseInfo* info);
    // Null when nothing is known of the name.
    const CaseDeclaration* Find(std::u16string_view qualifiedName) const;

private:
    std::unordered_map<std::u16string, CaseDeclaration> mByName;
};

} // namespace TeluvConsole
