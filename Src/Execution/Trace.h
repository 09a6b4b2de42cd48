#pragma once

#include <Teluv/UTF16.h>
#include <kestova/UTF16OutputStream.h>

#include <cstddef>

// How the library writes its fixed texts. Every one is ASCII, so its UTF-16 literal holds
// the same code units as the narrow text widened byte by byte; written straight from the
// literal, it costs neither a conversion nor an allocation.
namespace Teluv::Trace
{

template <std::size_t N>
UTF16OutputStream& Literal(UTF16OutputStream& out, const char16_t (&text)[N])
{
    return out.WriteUTF16(text, N - 1);
}

using kestova::EndLine;

} // namespace Teluv::Trace
