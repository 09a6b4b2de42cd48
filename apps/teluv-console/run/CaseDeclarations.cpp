/*
 * Copies what the case macros recorded about a case into strings the console owns, and keeps the
 * copies by qualified name for later lookup.
 */
#include "run/CaseDeclarations.h"

#include <Teluv/CaseTags.h>
#include <Teluv/Checks/CaseRun.h>

namespace TeluvConsole
{

CaseDeclaration DeclarationOf(const Teluv::CheckSupport::CaseInfo& info)
{
    CaseDeclaration declaration;
    declaration.file = info.file != nullptr ? info.file : "";
    declaration.line = info.line > 0 ? static_cast<unsigned>(info.line) : 0;
    Teluv::ForEachTag(info.tags, [&declaration](std::string_view tag)
                      { declaration.tags.emplace_back(tag); });
    return declaration;
}

void CaseDeclarations::Note(std::u16string_view qualifiedName,
                            const Teluv::CheckSupport::CaseInfo* info)
{
    if (info == nullptr)
    {
        // Without this, a name noted earlier would keep its old declaration.
        mByName.erase(std::u16string(qualifiedName));
        return;
    }
    mByName.insert_or_assign(std::u16string(qualifiedName), DeclarationOf(*info));
}

const CaseDeclaration* CaseDeclarations::Find(std::u16string_view qualifiedName) const
{
    const auto found = mByName.find(std::u16string(qualifiedName));
    // The pointer leads into the map, so it is valid only until Note forgets that name.
    return found != mByName.end() ? &found->second : nullptr;
}

} // namespace TeluvConsole
