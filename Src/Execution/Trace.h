#pragma once

#include <Teluv/UTF16.h>
#include <kestova/utility/StringConversion.h>

#include <cstddef>

// How the library writes its fixed texts: every one is ASCII, made a UTF16String one code
// unit per byte as it is written.
namespace Teluv::Trace
{

template <std::size_t N>
UTF16OutputStream& Literal(UTF16OutputStream& out, const char (&text)[N])
{
    return out << kestova::utility::AsciiToUTF16(text, N - 1);
}

using kestova::EndLine;

} // namespace Teluv::Trace
