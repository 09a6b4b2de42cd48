#include "Traversal/TargetPath.h"

#include <kestova/utility/StringConversion.h>

#include <algorithm>

namespace Teluv::TargetPath
{
namespace
{

constexpr char16_t Fold(char16_t unit) noexcept
{
    return unit >= u'A' && unit <= u'Z' ? static_cast<char16_t>(unit + 0x20) : unit;
}

} // namespace

UTF16String Normalise(const UTF16String& path)
{
    static constexpr char16_t kRoot[] = u"root";
    if (path.compare(0, 4, kRoot) == 0)
    {
        return path;
    }
    UTF16String normalised = kestova::utility::AsciiToUTF16("root.", 5);
    normalised += path;
    return normalised;
}

bool Matches(const UTF16String& target, const UTF16String& qualifiedName) noexcept
{
    if (target.size() > qualifiedName.size())
    {
        return false;
    }
    // Mostly the target is the very prefix, capitals and all ("root." for a whole run):
    // equal units need no folding, so only the rest from the first difference is folded.
    const auto [first, other] = std::mismatch(target.begin(), target.end(), qualifiedName.begin());
    return std::equal(first, target.end(), other,
                      [](char16_t a, char16_t b) { return Fold(a) == Fold(b); });
}

} // namespace Teluv::TargetPath
