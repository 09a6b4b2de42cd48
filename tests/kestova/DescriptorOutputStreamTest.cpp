/*
 * Checks an output stream that accepts narrow and UTF-16 text, buffers it and writes UTF-8 to a
 * file descriptor. Pipe tests compare the bytes that arrive, above all where a surrogate pair is
 * split or broken; a packet socket shows how the bytes are divided into writes. The remaining
 * tests make the descriptor fail and expect badbit together with the error number in LastError.
 * Those on a closed pipe also check that the stream leaves the caller's handling of SIGPIPE as it
 * was. Each fixture owns its descriptors, since the stream does not close the one it is given.
 */
#include <kestova/DescriptorOutputStream.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <string>
#include <thread>

#include <fcntl.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kestova
{
namespace
{

// A pipe whose read end never blocks, so a test sees exactly what has been written.
class DescriptorOutputStreamPipe : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(pipe2(mEnds, O_CLOEXEC), 0);
        // Only the read end is made non-blocking; the write end keeps its normal blocking
        // behaviour.
        ASSERT_EQ(fcntl(mEnds[0], F_SETFL, O_NONBLOCK), 0);
    }
    void TearDown() override
    {
        close(mEnds[0]);
        close(mEnds[1]);
    }

    // Reads until the pipe is empty and returns everything found, possibly nothing. The write end
    // is still open here, so the loop must end with EAGAIN; end of file or another error fails the
    // test.
    std::string ReadAvailable()
    {
        std::string bytes;
        char chunk[4096];
        for (;;)
        {
            const ssize_t got = read(mEnds[0], chunk, sizeof chunk);
            if (got <= 0)
            {
                EXPECT_TRUE(got < 0 && errno == EAGAIN);
                return bytes;
            }
            bytes.append(chunk, static_cast<std::size_t>(got));
        }
    }

    int WriteEnd() const { return mEnds[1]; }

private:
    int mEnds[2] = {-1, -1};
};

TEST_F(DescriptorOutputStreamPipe, EachFlushDeliversEverythingWrittenBeforeIt)
{
    DescriptorOutputStream out(WriteEnd());
    out << "ab" << u'\u00E9';
    // Nothing may reach the pipe before the flush.
    EXPECT_EQ(ReadAvailable(), "");
    out.flush();
    EXPECT_EQ(ReadAvailable(), "ab\xC3\xA9");
    out << u"\u20AC" << 42 << std::endl;
    // The literal is split so that the hex escape does not swallow the digits 42. No explicit
    // flush is needed, because std::endl does it.
    EXPECT_EQ(ReadAvailable(), "\xE2\x82\xAC"
                               "42\n");
    out << "tail" << std::flush;
    EXPECT_EQ(ReadAvailable(), "tail");
    EXPECT_TRUE(out.good());
    EXPECT_EQ(out.LastError(), 0);
}

// Names each case of a table after its own name field.
template <class Case>
std::string NameOf(const testing::TestParamInfo<Case>& info)
{
    return info.param.name;
}

// The name becomes part of the test's name, so it must be unique in the table and consist of
// letters and digits.
struct EncodingCase
{
    const char* name;
    std::u16string units;
    std::string bytes;
};

// Lets a failure message print the case by name instead of dumping the bytes of the struct.
std::ostream& operator<<(std::ostream& out, const EncodingCase& encoding)
{
    return out << encoding.name;
}

const EncodingCase kEncodings[] = {
    {"LastOneByte", u"\u007F", "\x7F"},
    {"FirstTwoByte", u"\u0080", "\xC2\x80"},
    {"LastTwoByte", u"\u07FF", "\xDF\xBF"},
    {"FirstThreeByte", u"\u0800", "\xE0\xA0\x80"},
    {"BeforeSurrogates", u"\uD7FF", "\xED\x9F\xBF"},
    {"AfterSurrogates", u"\uE000", "\xEE\x80\x80"},
    {"LastThreeByte", u"\uFFFF", "\xEF\xBF\xBF"},
    {"FirstSupplementary", u"\U00010000", "\xF0\x90\x80\x80"},
    {"LastSupplementary", u"\U0010FFFF", "\xF4\x8F\xBF\xBF"},
    {"Nul", std::u16string(1, u'\0'), std::string(1, '\0')},
    {"LoneLowSurrogate", u"a\xDC00z", "a\xEF\xBF\xBDz"},
    {"HighSurrogateBeforeOtherUnit", u"\xD800z", "\xEF\xBF\xBDz"},
    {"TwoHighSurrogatesThenLow", u"\xD800\xD83D\xDE00", "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
    {"LowBeforeHigh", u"\xDC00\xD800z", "\xEF\xBF\xBD\xEF\xBF\xBDz"},
};

// Joins the pipe fixture with the table above, so every case gets a fresh pipe.
class DescriptorEncoding : public DescriptorOutputStreamPipe,
                           public testing::WithParamInterface<EncodingCase>
{
};

TEST_P(DescriptorEncoding, WritesTheseUTF8Bytes)
{
    DescriptorOutputStream out(WriteEnd());
    out << GetParam().units << std::flush;
    EXPECT_EQ(ReadAvailable(), GetParam().bytes);
    EXPECT_TRUE(out.good());
}

INSTANTIATE_TEST_SUITE_P(DescriptorOutputStream, DescriptorEncoding, testing::ValuesIn(kEncodings),
                         NameOf<EncodingCase>);

TEST_F(DescriptorOutputStreamPipe, SurrogatePairSplitAcrossFlushesIsJoined)
{
    DescriptorOutputStream out(WriteEnd());
    out << u"x\xD83D" << std::flush;
    // The flush holds back the high surrogate, as its other half may still come.
    EXPECT_EQ(ReadAvailable(), "x");
    out << u'\xDE00' << std::flush;
    EXPECT_EQ(ReadAvailable(), "\xF0\x9F\x98\x80");
}

TEST_F(DescriptorOutputStreamPipe, HighSurrogateFollowedByOtherUnitInNextFlushIsReplaced)
{
    DescriptorOutputStream out(WriteEnd());
    out << u'\xD83D' << std::flush;
    // "A" cannot complete the pair, so the surrogate held back is replaced first and the letter
    // follows it.
    out << u"A" << std::flush;
    EXPECT_EQ(ReadAvailable(), "\xEF\xBF\xBD"
                               "A");
}

TEST_F(DescriptorOutputStreamPipe, DestructionWritesWhatIsLeftAndLeavesTheDescriptorOpen)
{
    {
        DescriptorOutputStream out(WriteEnd());
        out << "unflushed";
    }
    EXPECT_EQ(ReadAvailable(), "unflushed");
    {
        DescriptorOutputStream out(WriteEnd());
        // The high surrogate is still waiting when the scope ends. No partner can come any more,
        // so destruction writes the replacement character.
        out << u"y\xD83D" << std::flush;
        EXPECT_EQ(ReadAvailable(), "y");
    }
    EXPECT_EQ(ReadAvailable(), "\xEF\xBF\xBD");
    // This direct write succeeds only if neither destructor closed the descriptor.
    EXPECT_EQ(write(WriteEnd(), "z", 1), 1);
    EXPECT_EQ(ReadAvailable(), "z");
}

// A sequenced-packet socket keeps the boundary of every write(2), so each message read
// back is one write.
class DescriptorOutputStreamWrites : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, mEnds), 0);
    }
    void TearDown() override
    {
        close(mEnds[0]);
        close(mEnds[1]);
    }

    // The next message, or "<none>" when no write is waiting.
    std::string NextWrite()
    {
        // Must hold the largest message, because recv cuts off the rest of a longer packet. The
        // largest one expected here is 6004 bytes.
        std::string message(1 << 16, '\0');
        const ssize_t got = recv(mEnds[0], message.data(), message.size(), MSG_DONTWAIT);
        if (got < 0)
        {
            EXPECT_EQ(errno, EAGAIN);
            return "<none>";
        }
        message.resize(static_cast<std::size_t>(got));
        return message;
    }

    int WriteEnd() const { return mEnds[1]; }

private:
    int mEnds[2] = {-1, -1};
};

TEST_F(DescriptorOutputStreamWrites, EachFlushIsOneWrite)
{
    DescriptorOutputStream out(WriteEnd());
    // 4000 units of up to three bytes each: the whole buffer, converted in one go.
    std::u16string text;
    std::string expected;
    for (int index = 0; index < 1000; ++index)
    {
        text += u"a\u00E9\u20AC";
        expected += "a\xC3\xA9\xE2\x82\xAC";
    }
    // The text is now 3 * 1000 + 2 = 3002 units, and its UTF-8 form 6 * 1000 + 4 = 6004 bytes, all
    // of which must arrive as one message.
    text += u"\U0001F600";
    expected += "\xF0\x9F\x98\x80";
    out << text << std::flush;
    EXPECT_EQ(NextWrite(), expected);
    EXPECT_EQ(NextWrite(), "<none>");

    out << "one" << std::endl;
    out << "two" << std::endl;
    EXPECT_EQ(NextWrite(), "one\n");
    EXPECT_EQ(NextWrite(), "two\n");
    out.flush();
    // A flush with nothing buffered makes no write at all. An empty packet would have been read
    // back as "".
    EXPECT_EQ(NextWrite(), "<none>");
}

TEST_F(DescriptorOutputStreamWrites, SurrogatePairAcrossAFullBufferIsJoined)
{
    DescriptorOutputStream out(WriteEnd());
    // The high surrogate is the buffer's last unit.
    out << std::string(4095, 'a') << u"\U0001F600" << std::flush;
    // The 4095 letters and the high surrogate make 4096 units. The first write stops short of the
    // surrogate, and the second carries the complete pair as four bytes.
    EXPECT_EQ(NextWrite(), std::string(4095, 'a'));
    EXPECT_EQ(NextWrite(), "\xF0\x9F\x98\x80");
}

TEST(DescriptorOutputStream, PartialWritesToAFullNonBlockingPipeAreCompleted)
{
    int ends[2];
    ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
    ASSERT_EQ(fcntl(ends[1], F_SETFL, O_NONBLOCK), 0);
    // Asks for a one-page pipe so that it fills up quickly. The result may be ignored: a pipe that
    // stays larger takes the same bytes, only with fewer partial writes.
    fcntl(ends[1], F_SETPIPE_SZ, 4096);
    std::string received;
    std::thread reader(
        [&]
        {
            // The read end still blocks, so the thread waits for data and leaves when read returns
            // 0, which happens once the write end is closed. An interrupted read is tried again.
            char chunk[1000];
            for (ssize_t got; (got = read(ends[0], chunk, sizeof chunk)) != 0;)
            {
                if (got > 0)
                {
                    received.append(chunk, static_cast<std::size_t>(got));
                }
                else if (errno != EINTR)
                {
                    break;
                }
            }
        });
    std::string expected;
    {
        DescriptorOutputStream out(ends[1]);
        // The lines come to 25176 bytes, far more than 4096: nine bytes of text each, 6890 digits
        // and 286 newlines.
        for (int line = 0; line < 2000; ++line)
        {
            out << u"line \u20AC " << line << (line % 7 == 0 ? "\n" : "");
            expected += "line \xE2\x82\xAC " + std::to_string(line) + (line % 7 == 0 ? "\n" : "");
        }
        out.flush();
        // Meeting a full pipe must not count as a failure of the stream.
        EXPECT_TRUE(out.good());
    }
    // Closed before the join, or the reader would never see the end of the data and the join would
    // hang.
    close(ends[1]);
    reader.join();
    close(ends[0]);
    EXPECT_EQ(received, expected);
}

TEST(DescriptorOutputStream, FullDeviceSetsBadbitWithENOSPC)
{
    // Each write to this device fails with ENOSPC.
    const int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
    if (full < 0)
    {
        GTEST_SKIP() << "no /dev/full";
    }
    {
        DescriptorOutputStream out(full);
        out << "x" << std::flush;
        EXPECT_TRUE(out.bad());
        EXPECT_EQ(out.LastError(), ENOSPC);
    }
    {
        // Filling the buffer fails on the write itself, before any flush.
        DescriptorOutputStream out(full);
        // 5000 characters do not fit the buffer of 4096 units, so the insertion itself has to
        // write.
        out << std::string(5000, 'x');
        EXPECT_TRUE(out.bad());
        EXPECT_EQ(out.LastError(), ENOSPC);
    }
    close(full);
}

TEST(DescriptorOutputStream, InvalidDescriptorSetsBadbitWithEBADF)
{
    // No open descriptor is ever -1, so write fails with EBADF.
    DescriptorOutputStream out(-1);
    out << "x" << std::endl;
    EXPECT_TRUE(out.bad());
    EXPECT_EQ(out.LastError(), EBADF);
}

// Covers signals pending for the calling thread and for the process.
bool PipeSignalPending()
{
    sigset_t pending;
    sigpending(&pending);
    return sigismember(&pending, SIGPIPE) == 1;
}

bool PipeSignalBlocked()
{
    sigset_t mask;
    // With a null set the mask is only read, and the first argument has no effect.
    pthread_sigmask(SIG_SETMASK, nullptr, &mask);
    return sigismember(&mask, SIGPIPE) == 1;
}

// Atomic, because a signal handler increments it.
std::atomic<int> gHandledPipeSignals{0};

// Writes to a pipe whose read end is closed, under a chosen SIGPIPE disposition; the
// disposition, the mask and the pending set are put back afterwards.
class DescriptorOutputStreamClosedPipe : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(sigaction(SIGPIPE, nullptr, &mSavedAction), 0);
        ASSERT_EQ(pthread_sigmask(SIG_SETMASK, nullptr, &mSavedMask), 0);
        int ends[2];
        ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
        // Without a reader, a write raises SIGPIPE and fails with EPIPE.
        close(ends[0]);
        mWriteEnd = ends[1];
    }
    void TearDown() override
    {
        sigset_t pipeOnly;
        sigemptyset(&pipeOnly);
        sigaddset(&pipeOnly, SIGPIPE);
        // The order matters. SIGPIPE is blocked first, then a pending one is taken off without
        // waiting, and only then do the old action and mask return. Unblocking with the signal
        // still pending could end the process by the default action.
        pthread_sigmask(SIG_BLOCK, &pipeOnly, nullptr);
        const timespec noWait = {};
        sigtimedwait(&pipeOnly, nullptr, &noWait);
        sigaction(SIGPIPE, &mSavedAction, nullptr);
        pthread_sigmask(SIG_SETMASK, &mSavedMask, nullptr);
        close(mWriteEnd);
    }

    void SetDisposition(void (*handler)(int))
    {
        struct sigaction action = {};
        action.sa_handler = handler;
        sigemptyset(&action.sa_mask);
        ASSERT_EQ(sigaction(SIGPIPE, &action, nullptr), 0);
    }

    // Makes the stream write to the closed pipe and expects the ordinary error report. The stream
    // is destroyed before this returns, so callers check the signal state after its whole life.
    void ExpectBrokenPipe()
    {
        DescriptorOutputStream out(mWriteEnd);
        out << "lost" << std::flush;
        EXPECT_TRUE(out.bad());
        EXPECT_EQ(out.LastError(), EPIPE);
    }

    int mWriteEnd = -1;

private:
    struct sigaction mSavedAction = {};
    sigset_t mSavedMask;
};

TEST_F(DescriptorOutputStreamClosedPipe, DefaultDispositionDoesNotKillTheProcess)
{
    SetDisposition(SIG_DFL);
    // If the signal were blocked already, the default action could not strike and the test would
    // prove nothing.
    ASSERT_FALSE(PipeSignalBlocked());
    ExpectBrokenPipe();
    // Surviving to this point is the main result. The stream must also leave no signal behind and
    // no change in the mask.
    EXPECT_FALSE(PipeSignalPending());
    EXPECT_FALSE(PipeSignalBlocked());
}

TEST_F(DescriptorOutputStreamClosedPipe, IgnoredSignalStillReportsEPIPE)
{
    SetDisposition(SIG_IGN);
    ExpectBrokenPipe();
}

TEST_F(DescriptorOutputStreamClosedPipe, InstalledHandlerStillSeesTheSignal)
{
    SetDisposition([](int) { ++gHandledPipeSignals; });
    gHandledPipeSignals = 0;
    ExpectBrokenPipe();
    // The handler must have run exactly once by the time the write has been reported.
    EXPECT_EQ(gHandledPipeSignals, 1);
}

TEST_F(DescriptorOutputStreamClosedPipe, SignalAlreadyPendingBeforeTheWriteIsLeftPending)
{
    SetDisposition(SIG_DFL);
    sigset_t pipeOnly;
    sigemptyset(&pipeOnly);
    sigaddset(&pipeOnly, SIGPIPE);
    // Blocked before it is sent, so that it stays pending instead of ending the process.
    ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &pipeOnly, nullptr), 0);
    ASSERT_EQ(pthread_kill(pthread_self(), SIGPIPE), 0);
    ASSERT_TRUE(PipeSignalPending());

    ExpectBrokenPipe();
    // The stream may remove only the signal its own write caused. This one belongs to the caller,
    // and TearDown takes it away.
    EXPECT_TRUE(PipeSignalPending());
    EXPECT_TRUE(PipeSignalBlocked());
}

} // namespace
} // namespace kestova
