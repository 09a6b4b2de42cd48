// What the case macros record of a declaration, as a host's case selector is told it: the
// file and line where it is written and its tags, for every kind of case, and the tags in
// the text listing.
#include "Checks/ModuleFixture.h"

#include <Teluv/CaseSelector.h>
#include <Teluv/CaseTags.h>
#include <Teluv/UnitTesting.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

using TeluvChecksTesting::ModuleTest;

constexpr const char* kSource = "modules/TagsModule.cpp";

struct Offered
{
    std::string path;
    std::string file;
    int line;
    std::string tags; // joined by "|"
    bool disabled;

    bool operator==(const Offered& other) const
    {
        return path == other.path && file == other.file && line == other.line &&
               tags == other.tags && disabled == other.disabled;
    }
};

void PrintTo(const Offered& offered, std::ostream* out)
{
    *out << offered.path << " at " << offered.file << ":" << offered.line << " tags "
         << offered.tags << (offered.disabled ? " disabled" : "");
}

class Recorder final : public Teluv::CaseSelector
{
public:
    bool Selects(const Teluv::UTF16String&, std::size_t) override
    {
        ADD_FAILURE() << "the library offered a case without what it knows of it";
        return false;
    }
    bool SelectsCase(const Teluv::UTF16String& qualifiedName, std::size_t,
                     const Teluv::OfferedCase& offered) override
    {
        Offered seen{kestova::utility::UTF16ToUTF8(qualifiedName), "", 0, "", offered.disabled};
        if (offered.declaration != nullptr)
        {
            seen.file = offered.declaration->file;
            seen.line = offered.declaration->line;
            Teluv::ForEachTag(offered.declaration->tags, [&seen](std::string_view tag)
                              { seen.tags += (seen.tags.empty() ? "" : "|") + std::string(tag); });
        }
        cases.push_back(seen);
        return true;
    }
    std::vector<Offered> cases;
};

class Declarations : public ModuleTest
{
protected:
    Declarations() : ModuleTest(TELUV_CHECKS_TAGS_MODULE, kSource) {}

    // What a declaration at `marker` records: its line is the marker's.
    static Offered At(const char* path, const char* marker, const char* tags,
                      bool disabled = false)
    {
        const int line = TeluvTesting::MarkerLine(
            std::string(TELUV_CHECKS_SOURCE_DIR) + "/" + kSource, marker);
        return Offered{path, kSource, line, tags, disabled};
    }
};

TEST_F(Declarations, EveryKindOfCaseTellsItsFileLineAndTags)
{
    List(u""); // installs
    Recorder recorder;
    Teluv::TestDriver::Instance()->List(Teluv::UTF16String(), recorder);
    // Rows and types share their declaration's record.
    const std::vector<Offered> expected{
        At("root.Tags.Plain", "plain", ""),
        At("root.Tags.Slow", "slow", "slow"),
        At("root.Tags.Free text", "free", "slow|net"),
        At("root.Tags.Known", "known", "bug"),
        At("root.Tags.Off", "off", "slow", true),
        At("root.Tags.Counted", "counted", "fixture"),
        At("root.Tags.Rows[0]", "rows", "rows|slow"),
        At("root.Tags.Rows[1]", "rows", "rows|slow"),
        At("root.Tags.Typed[int]", "typed", "typed"),
        At("root.Tags.Typed[std::string]", "typed", "typed"),
        At("root.Tags.After", "after", "net"),
        At("root.Tags.Before", "before", "net"),
        At("root.Tags.Parked", "parked", "fixture", true),
        At("root.Tags.Listed[0]", "listed", "rows"),
        At("root.Tags.Failing[long]", "failing", "typed"),
        At("root.Top", "top", "!mayfail|a b|Grüße"),
    };
    EXPECT_EQ(recorder.cases, expected);
}

TEST_F(Declarations, TheListingShowsTagsAfterTheName)
{
    EXPECT_EQ(List(u""), R"(Installed tests:
----------------
Tags.Plain
Tags.Slow [slow]
Tags.Free text [slow][net]
Tags.Known [bug]
Tags.Off (disabled) [slow]
Tags.Counted [fixture]
Tags.Rows[0] [rows][slow]
Tags.Rows[1] [rows][slow]
Tags.Typed[int] [typed]
Tags.Typed[std::string] [typed]
Tags.After [net]
Tags.Before [net]
Tags.Parked (disabled) [fixture]
Tags.Listed[0] [rows]
Tags.Failing[long] [typed]
Top [!mayfail][a b][Grüße]

)");
}

// Tags change nothing of how a case runs: the context reaches the body after them, the
// fixture is made, the expected failure passes.
TEST_F(Declarations, TaggedCasesRunAsUntaggedOnes)
{
    const std::string transcript = Run(u"Tags");
    EXPECT_NE(transcript.find("Running: Tags.Free text\ntraced\n"), std::string::npos)
        << transcript;
    EXPECT_NE(transcript.find("Running: Tags.Before\nbefore\n"), std::string::npos) << transcript;
    EXPECT_NE(transcript.find("    13 test(s) were run.\n    0 test(s) failed.\n"), std::string::npos)
        << transcript;
}

} // namespace
