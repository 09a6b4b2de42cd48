#pragma once

#include <TeluvFoundation/Export.h>

#include <cstddef>

namespace Teluv
{

// True when the `bytes` bytes from `address` on may be used as an object: every page
// they touch is mapped and readable, and, when `writable` is true, writable as well.
// Never faults while finding out (the kernel is asked; the memory is not touched).
// Null gives false, as does a range that wraps around the address space. A range of
// zero bytes at a non-null address is valid.
TELUV_FOUNDATION_API bool IsValidAddressRange(const void* address, std::size_t bytes,
                                              bool writable);

} // namespace Teluv
