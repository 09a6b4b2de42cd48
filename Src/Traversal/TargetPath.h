#pragma once

#include <Teluv/UTF16.h>

// The rules by which a target path, as a user types it, selects test cases.
namespace Teluv::TargetPath
{

// A path that does not begin with "root" (exactly, case included) gets "root." in front:
// "" gives "root.", "Math" gives "root.Math", "rootless" stays.
UTF16String Normalise(const UTF16String& path);

// True when `target` is a prefix of `qualifiedName`, code unit by code unit, with the
// capitals A-Z (and only those) folded to small letters on both sides. A longer target
// never matches.
bool Matches(const UTF16String& target, const UTF16String& qualifiedName) noexcept;

} // namespace Teluv::TargetPath
