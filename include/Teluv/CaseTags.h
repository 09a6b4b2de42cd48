#pragma once

// The tags of a declared case as its record holds them: "[slow][net]", the form
// TELUV_TAGS writes and Catch2's tag strings have; a text that does not begin with '['
// is one tag (a doctest test suite). Header-only, so that a host reads them without
// linking the library.
#include <cstddef>
#include <string_view>

namespace Teluv
{

// Calls `each` with every tag of `tags`, in order, as a std::string_view; empty ones and
// text outside brackets are left out. Null holds none.
template <class Each>
void ForEachTag(const char* tags, Each&& each)
{
    if (tags == nullptr)
    {
        return;
    }
    const std::string_view text(tags);
    if (text.empty() || text.front() != '[')
    {
        if (!text.empty())
        {
            each(text);
        }
        return;
    }
    std::size_t at = 0;
    while ((at = text.find('[', at)) != std::string_view::npos)
    {
        const std::size_t end = text.find(']', at + 1);
        if (end == std::string_view::npos)
        {
            return;
        }
        if (end > at + 1)
        {
            each(text.substr(at + 1, end - at - 1));
        }
        at = end + 1;
    }
}

} // namespace Teluv
