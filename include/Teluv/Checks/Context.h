#pragma once

// Context for the failures in a scope: every check or expectation that fails while one of
// these lives carries its line, outermost first, after its own:
//
//   for (const Row& row : rows)
//   {
//       TELUV_INFO("row " << row.name);          //     info: row empty
//       TELUV_CAPTURE(row.width, row.height);    //     info: row.width := 0, row.height := 2
//       TELUV_SCOPED_TRACE("parsing");           //     trace: parsing; file: f.cpp; line: 9
//       TELUV_EXPECT(Parse(row) > 0);
//   }
//
// Each is a declaration that lasts to the end of its block. The line is made when it is
// declared, from values as they are then: text as it is, other values as the checks write
// them. A failure's context reaches the run's log and the JUnit report as part of its
// message.
#include <Teluv/Checks/Report.h>
#include <Teluv/Checks/Values.h>

#include <cstddef>

namespace Teluv
{
namespace CheckSupport
{

// The thread's context lines form a stack through the frames that made them, innermost on
// top; a line is pushed when made and popped, innermost first, when its scope ends.
TELUV_API void PushContext(CheckContextLine& line) noexcept;
TELUV_API void PopContext(const CheckContextLine& line) noexcept;

// "trace: <text>; file: <file>; line: <line>".
TELUV_API Text TraceLine(const Text& text, const char* file, int line);
// The next name of a comma-separated list of expressions, as the preprocessor wrote it:
// commas inside brackets or quotes separate nothing.
TELUV_API Chars NextName(Chars& names);

} // namespace CheckSupport

namespace TELUV_DETAIL_LOCAL Detail
{

using CheckSupport::NextName;
using CheckSupport::TraceLine;

class ScopedContext
{
public:
    explicit ScopedContext(Text&& text) : mLine{nullptr, static_cast<Text&&>(text)}
    {
        CheckSupport::PushContext(mLine);
    }
    ~ScopedContext() { CheckSupport::PopContext(mLine); }
    ScopedContext(const ScopedContext&) = delete;
    ScopedContext& operator=(const ScopedContext&) = delete;

private:
    CheckContextLine mLine;
};

inline Text InfoLine(const Text& text)
{
    Text line = "info: ";
    line += text;
    return line;
}

template <class... T>
Text CaptureLine(Chars names, const T&... values)
{
    Text out = "info: ";
    std::size_t index = 0;
    ((out += index++ == 0 ? "" : ", ", out += NextName(names),
      out += " := ", AppendOperand(out, values)),
     ...);
    return out;
}

} // namespace Detail
} // namespace Teluv

#define TELUV_DETAIL_SCOPED(text)                                                                  \
    const ::Teluv::Detail::ScopedContext TELUV_DETAIL_JOIN(teluvDetailContext, __COUNTER__)(text)

// A line made from a stream expression: TELUV_INFO("row " << index).
#define TELUV_INFO(...)                                                                            \
    TELUV_DETAIL_SCOPED(                                                                           \
        ::Teluv::Detail::InfoLine((::Teluv::Detail::MessageBuilder() << __VA_ARGS__).Take()))

// A line naming each expression and its value: TELUV_CAPTURE(width, height).
#define TELUV_CAPTURE(...)                                                                         \
    TELUV_DETAIL_SCOPED(::Teluv::Detail::CaptureLine(#__VA_ARGS__, __VA_ARGS__))

// A line with the message and the place of the trace.
#define TELUV_SCOPED_TRACE(...)                                                                    \
    TELUV_DETAIL_SCOPED(::Teluv::Detail::TraceLine(                                                \
        (::Teluv::Detail::MessageBuilder() << __VA_ARGS__).Take(), __FILE__, __LINE__))
