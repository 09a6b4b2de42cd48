// What a worker publishes in its results spool reaches the supervisor whole and in order,
// whatever the frames' sizes and however the reads cut them, and what a case does to the
// spool's well-known descriptor is found and undone without harm to the frames.
#include "run/Protocol.h"
#include "run/ResultSpool.h"

#include <gtest/gtest.h>

#include <string>
#include <unistd.h>
#include <vector>

namespace
{

using namespace TeluvConsole;

std::string Frame(const std::string& text)
{
    Protocol::Writer writer;
    writer.Begin(Protocol::Type::LoadFailed);
    writer.Text(text);
    writer.End();
    return writer.Bytes();
}

class SpoolTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string error;
        mSpool = ResultSpool::Create(error);
        ASSERT_GE(mSpool, 0) << error;
        mWellKnown = ::dup(mSpool);
        ASSERT_TRUE(mWriter.Open(::dup(mSpool)));
        ASSERT_TRUE(mReader.Open(mSpool));
    }
    void TearDown() override
    {
        ::close(mWellKnown);
        ::close(mSpool);
    }

    // The texts of every whole frame published so far, read `limit` bytes at a time.
    std::vector<std::string> Drain(std::size_t limit = 1 << 16)
    {
        std::vector<std::string> texts;
        bool more = true;
        while (more)
        {
            mReader.Read(mFrames, limit, more);
            Protocol::Type type{};
            std::string payload;
            while (mFrames.Next(type, payload))
            {
                Protocol::Reader fields(type, payload);
                texts.push_back(fields.Text());
            }
        }
        return texts;
    }

    int mSpool = -1;
    int mWellKnown = -1;
    ResultSpool::Writer mWriter;
    ResultSpool::Reader mReader;
    Protocol::FrameBuffer mFrames;
};

TEST_F(SpoolTest, FramesArriveWholeAndInOrderWhateverTheirSize)
{
    // Around the size that goes through pwrite rather than the mapping, and past the
    // file's first size, so that it grows; a large frame with a small one after it in the
    // same read, which the buffer hands over without copying.
    const std::vector<std::size_t> sizes = {
        0, 1, 100, (64 << 10) - 20, 64 << 10, (64 << 10) + 1, 3 << 20, 5, 2 << 20, 7};
    std::vector<std::string> texts;
    for (std::size_t k = 0; k < sizes.size(); ++k)
    {
        texts.emplace_back(sizes[k], static_cast<char>('a' + k));
        ASSERT_TRUE(mWriter.Append(Frame(texts.back())));
    }
    EXPECT_EQ(Drain(), texts);

    // Published but not yet read, and read in small steps across frames.
    ASSERT_TRUE(mWriter.Append(Frame("one") + Frame(std::string(200000, 'x')) + Frame("two")));
    EXPECT_EQ(Drain(4096), (std::vector<std::string>{"one", std::string(200000, 'x'), "two"}));
    EXPECT_EQ(Drain(), std::vector<std::string>{});
}

TEST(FrameBuffer, BytesThatAreNoFrameAreRefused)
{
    for (const std::string& bytes :
         {std::string("garbage that is no frame"), std::string("\x64\0\0\0\0\0\0\0", 8)})
    {
        Protocol::FrameBuffer frames;
        frames.Append(bytes.data(), bytes.size());
        Protocol::Type type{};
        std::string payload;
        EXPECT_THROW(frames.Next(type, payload), Protocol::Broken) << bytes;
    }
}

struct Mischief
{
    const char* name;
    void (*act)(int descriptor);
};

void PrintTo(const Mischief& row, std::ostream* out)
{
    *out << row.name;
}

class SpoolMischiefTest : public SpoolTest, public ::testing::WithParamInterface<Mischief>
{
};

TEST_P(SpoolMischiefTest, IsFoundUndoneAndHarmsNoFrame)
{
    ASSERT_TRUE(mWriter.Append(Frame("before")));
    GetParam().act(mWellKnown);
    EXPECT_FALSE(mWriter.Intact(mWellKnown));
    EXPECT_TRUE(mWriter.Intact(mWellKnown)) << "put back as it was";
    ASSERT_TRUE(mWriter.Append(Frame("after")));
    EXPECT_EQ(Drain(), (std::vector<std::string>{"before", "after"}));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SpoolMischiefTest,
    ::testing::Values(Mischief{"Writes", [](int descriptor)
                               { ASSERT_EQ(::write(descriptor, "garbage", 7), 7); }},
                      Mischief{"Closes", [](int descriptor) { ::close(descriptor); }},
                      Mischief{"ReplacesWithAPipe",
                               [](int descriptor)
                               {
                                   int ends[2];
                                   ASSERT_EQ(::pipe(ends), 0);
                                   ::dup2(ends[1], descriptor);
                                   ::close(ends[0]);
                                   ::close(ends[1]);
                               }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SpoolTest, ADescriptorLeftAloneIsIntact)
{
    ASSERT_TRUE(mWriter.Append(Frame("frame")));
    EXPECT_TRUE(mWriter.Intact(mWellKnown));
    EXPECT_EQ(Drain(), std::vector<std::string>{"frame"});
}

} // namespace
