#include "Traversal/TargetPath.h"

#include <kestova/utility/StringConversion.h>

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
    for (std::size_t index = 0; index < target.size(); ++index)
    {
        if (Fold(target[index]) != Fold(qualifiedName[index]))
        {
            return false;
        }
    }
    return true;
}

} // namespace Teluv::TargetPath
