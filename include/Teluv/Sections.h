#pragma once

// Sections inside a case body, and the loop that runs a body once per leaf section path:
//
//   TELUV_CASE(Flags)
//   {
//       Parser parser;                     // runs again before every leaf
//       TELUV_GIVEN("two flags")
//       {
//           parser.Add("-a");
//           parser.Add("-b");
//           TELUV_WHEN("both set") { ... }
//           TELUV_WHEN("one set") { ... }
//       }
//   }
//
// Each run of the body enters at most one section at each level: the first one met that
// has not finished. A section has finished once it ran without meeting an unfinished
// section inside it, or once a failure left it. The runs go on until the body itself has
// finished, so every leaf runs once, with the code on its path around it. The tracking is
// in the library; a section costs a test file one object.
#include <Teluv/Checks/Report.h>
#include <Teluv/Export.h>

#include <Teluv/Checks/Text.h>

namespace Teluv
{
namespace CheckSupport
{

class SectionTracker;

// The scope of one TELUV_SECTION: entered or passed over, and left when its block ends.
// Outside a body that the case macros run, a section is a plain block.
class Section
{
public:
    TELUV_API Section(int line, Chars prefix, Chars text);
    Section(int line, Chars text) : Section(line, {}, text) {}
    TELUV_API ~Section();
    Section(const Section&) = delete;
    Section& operator=(const Section&) = delete;

    explicit operator bool() const noexcept { return mEntered; }

private:
    SectionTracker* mTracker;
    int mExceptions;
    bool mEntered;
};

} // namespace CheckSupport

namespace TELUV_DETAIL_LOCAL Detail
{

using CheckSupport::Section;

} // namespace Detail
} // namespace Teluv

// Opens a section of the case body: the braces that follow run in one run of the body
// only, and the case's other code around it runs again for each leaf. Nestable. The text
// names the section in a failure's line; sections are told apart by text and line.
#define TELUV_SECTION(...)                                                                         \
    if (const ::Teluv::Detail::Section teluvDetailSection{__LINE__, __VA_ARGS__};                  \
        teluvDetailSection)

// Sections whose text reads "Given: ...", "When: ...", "Then: ...".
#define TELUV_GIVEN(...)                                                                           \
    if (const ::Teluv::Detail::Section teluvDetailSection{__LINE__, "Given: ", __VA_ARGS__};       \
        teluvDetailSection)
#define TELUV_WHEN(...)                                                                            \
    if (const ::Teluv::Detail::Section teluvDetailSection{__LINE__, "When: ", __VA_ARGS__};        \
        teluvDetailSection)
#define TELUV_THEN(...)                                                                            \
    if (const ::Teluv::Detail::Section teluvDetailSection{__LINE__, "Then: ", __VA_ARGS__};        \
        teluvDetailSection)
