// Captured output held in memory or lying in a spool file: the same bytes, sizes and
// truncation either way, copied to a descriptor or read back whole.
#include "report/CapturedOutput.h"
#include "Support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <unistd.h>

namespace
{

using TeluvConsole::CapturedOutput;

class CapturedOutputTest : public ::testing::Test
{
protected:
    // A spool holding "<before>" then `bytes`, open for reading.
    std::shared_ptr<const CapturedOutput::File> Spool(const std::string& bytes)
    {
        std::ofstream(mTemporary / "spool", std::ios::binary) << "<before>" << bytes;
        const int descriptor = ::open((mTemporary / "spool").c_str(), O_RDONLY | O_CLOEXEC);
        EXPECT_GE(descriptor, 0);
        return std::make_shared<const CapturedOutput::File>(descriptor);
    }

    // What CopyTo writes, read back from a file.
    std::string Copied(const CapturedOutput& output)
    {
        const std::string path = mTemporary / "copy";
        const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        EXPECT_GE(descriptor, 0);
        EXPECT_TRUE(output.CopyTo(descriptor));
        ::close(descriptor);
        std::ifstream in(path, std::ios::binary);
        std::ostringstream all;
        all << in.rdbuf();
        return all.str();
    }

    TeluvTesting::TemporaryDirectory mTemporary{"captured"};
};

TEST_F(CapturedOutputTest, InMemoryAndSpooledHoldTheSameBytes)
{
    // Larger than one block of the copy, so that it takes several reads.
    const std::string bytes =
        std::string(200 * 1024, 'x') + std::string("end\0\xFF", 5) + std::string(3, 'y');
    CapturedOutput memory;
    memory.Assign(bytes, bytes.size() + 10);
    CapturedOutput spooled;
    spooled.AssignFile(Spool(bytes), 8, bytes.size(), bytes.size() + 10);

    for (const CapturedOutput* output : {&memory, &spooled})
    {
        SCOPED_TRACE(output->Spooled() ? "spooled" : "in memory");
        EXPECT_EQ(output->Size(), bytes.size());
        EXPECT_EQ(output->Written(), bytes.size() + 10);
        EXPECT_TRUE(output->Truncated());
        EXPECT_TRUE(output->Bytes() == bytes);
        EXPECT_TRUE(Copied(*output) == bytes);
    }
}

TEST_F(CapturedOutputTest, AppendingKeepsTheOrderAndTheTotals)
{
    CapturedOutput output;
    EXPECT_TRUE(output.Empty());
    output.AssignFile(Spool("first "), 8, 6, 6);
    output.Append("second", 9);
    EXPECT_FALSE(output.Spooled());
    EXPECT_EQ(output.Bytes(), "first second");
    EXPECT_EQ(output.Written(), 15u);

    CapturedOutput empty;
    empty.Append(output);
    EXPECT_EQ(empty.Bytes(), "first second");
    output.Clear();
    EXPECT_TRUE(output.Empty());
    EXPECT_EQ(output.Written(), 0u);
}

// A spool shorter than it was said to be is a failed copy, not a short one passed off.
TEST_F(CapturedOutputTest, ASpoolCutShortFailsTheCopy)
{
    CapturedOutput output;
    output.AssignFile(Spool("abc"), 8, 10, 10);
    const int descriptor =
        ::open((mTemporary / "copy").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(descriptor, 0);
    EXPECT_FALSE(output.CopyTo(descriptor));
    ::close(descriptor);
    EXPECT_EQ(output.Bytes(), "");
}

} // namespace
