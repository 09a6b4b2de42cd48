#pragma once

// The host's UTF-16 string and stream. What a test file includes needs the string only
// (<Teluv/UTF16String.h>); the stream, with <ostream>, is the host's.
#include <Teluv/UTF16String.h>
#include <kestova/UTF16OutputStream.h>

namespace Teluv
{

using kestova::UTF16OutputStream;

} // namespace Teluv
