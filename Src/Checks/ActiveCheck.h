#pragma once

#include <Teluv/Checks/Report.h>

#include <cstdint>
#include <string_view>

namespace Teluv::CheckSupport
{

// A check whose expression is being evaluated (BeginCheck in Checks/Report.h).
struct ActiveCheck
{
    const char* site;     // see BeginCheck
    std::uintptr_t frame; // where BeginCheck ran, to tell checks of frames since left
};

// A site taken apart.
struct CheckSite
{
    CheckMode mode;
    std::string_view file; // within the site
    int line;
    std::string_view text;
};
CheckSite SiteOf(const char* site);

// The innermost active check of the thread, if any (and if remembered).
const ActiveCheck* InnermostCheck() noexcept;
// A run of a case starts with none.
void ForgetChecks() noexcept;

} // namespace Teluv::CheckSupport
