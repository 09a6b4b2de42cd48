#pragma once

#include <kestova/utility/SmallBlockAllocator.h>

#include <string>
#include <string_view>

namespace kestova
{

// The host's string: UTF-16 code units whose storage comes from the small-block allocator.
// Lengths and indexes count code units; comparison is by code unit, unsigned.
using UTF16String =
    std::basic_string<char16_t, std::char_traits<char16_t>, utility::Allocator<char16_t>>;

} // namespace kestova
