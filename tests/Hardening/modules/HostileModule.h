#pragma once

// A client module whose cases misbehave in the ways a host's tests do. Each suite below
// "Hostile" holds the misbehaving case "Case" and then "After", a case that passes, so a
// run of the suite shows whether the run went on.
#include <Teluv/UTF16.h>

#include <cstddef>

namespace Teluv
{
class Test;
}

namespace HostileModule
{

// The huge failure's message: kHugeBegin, kHugeUnits code units 'x', kHugeEnd.
constexpr const char* kHugeBegin = "huge failure begins";
constexpr const char* kHugeEnd = "huge failure ends";
constexpr std::size_t kHugeUnits = 4 * 1024 * 1024;

// A failure message and an exception text no longer than a long assertion: kLongUnits
// code units 'y', and as many bytes 'z'.
constexpr std::size_t kLongUnits = 300;

// The flood: kFloodLines lines, each "flood <index>" padded with '.' to kFloodLineUnits
// code units, on the trace stream.
constexpr std::size_t kFloodLines = 64 * 1024;
constexpr std::size_t kFloodLineUnits = 64;

} // namespace HostileModule

extern "C"
{
    // The tree "Hostile", made with new.
    __attribute__((visibility("default"))) Teluv::Test* MakeHostileTree();

    // Where the case Hostile.Redirect.Case points the trace stream; not owned.
    __attribute__((visibility("default"))) void
    SetHostileRedirectTarget(Teluv::UTF16OutputStream* stream);

    // What Hostile.Recursive.Case passes to the nested Run; not copied, so it must
    // outlive the run.
    __attribute__((visibility("default"))) void
    SetHostileNestedRunPath(const Teluv::UTF16String* path);
}
