#pragma once

#include "run/CaseDeclarations.h"

#include <optional>
#include <string>
#include <vector>

namespace TeluvConsole
{

// A case as test.list --format json shows it.
struct ListedCase
{
    std::u16string qualifiedName; // "root.Math.Add"
    bool disabled = false;
    std::optional<CaseDeclaration> declaration; // none for a case made without the macros
};

// The listing of `path` (as typed; empty for all) as one JSON document of schema
// "teluv-listing", version 1, described by docs/teluv-listing.schema.json, ending with a
// line feed.
std::string JsonListing(const std::string& path, const std::vector<ListedCase>& cases);

} // namespace TeluvConsole
