// A run whose trace stream cannot be written: a full device, a reader that is gone. The
// host survives, every selected case still runs, the observer still gets the summary's
// counts, and the stream tells the host what went wrong.
#include "Support/DriverRuns.h"
#include "Support/TestCases.h"

#include <kestova/DescriptorOutputStream.h>
#include <kestova/oUTF16StringStream.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <ios>
#include <string>
#include <unistd.h>

namespace
{

using Outcome = Teluv::RunObserver::Outcome;
using TeluvHardening::RecordingObserver;
using TeluvTesting::Case;

// The read end of the pipe under test, for the case that hangs up in the middle of a run.
int gReadEnd = -1;
// Global because HangUp is a plain function with no fixture to reach; it appends here, and the
// test compares the text once the run is over.
std::string gReceivedBeforeHangup;

// Runs as the body of the case "Close", in the same process that holds the pipe's write end. Since
// that end stays open, a drained pipe gives no end of file: the loop ends only because Pipe made
// the read end non-blocking, so read returns -1 when nothing is left. A blocking read would wait
// here forever.
void HangUp(Teluv::TestContext&)
{
    char buffer[4096];
    ssize_t count = 0;
    while ((count = ::read(gReadEnd, buffer, sizeof buffer)) > 0)
    {
        gReceivedBeforeHangup.append(buffer, static_cast<std::size_t>(count));
    }
    ::close(gReadEnd);
    // Tells TearDown that the descriptor is already closed; a second close could hit an unrelated
    // file that was given the same number.
    gReadEnd = -1;
}

// The failing case stands in the middle, so "Last" shows that the run goes on after both a failed
// case and a failed write.
Teluv::Test* MakeSink()
{
    return TeluvTesting::Suite("Sink",
                               {new Case("Pass"),
                                new Case("Fail", [](Teluv::TestContext&)
                                         { Teluv::ThrowTestFailure("no", "Sink", 1, "Fail"); }),
                                new Case("Last")});
}

// The order matters: "Before" reports to a live reader, "Close" drains the pipe and closes it, and
// "After" writes when nobody can read.
Teluv::Test* MakeHangup()
{
    return TeluvTesting::Suite("Hangup", {new Case("Before"), new Case("Close", HangUp),
                                          new Case("After",
                                                   [](Teluv::TestContext& context)
                                                   {
                                                       context.TraceOut() << "lost";
                                                       kestova::EndLine(context.TraceOut());
                                                   })});
}

// Sets SIGPIPE's disposition for one test and restores the one before.
class PipeSignal
{
public:
    explicit PipeSignal(void (*handler)(int))
    {
        // Zeroing leaves sa_flags without SA_SIGINFO, so sa_handler is the member that counts.
        struct sigaction action = {};
        action.sa_handler = handler;
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGPIPE, &action, &mPrevious);
    }
    ~PipeSignal() { ::sigaction(SIGPIPE, &mPrevious, nullptr); }

    PipeSignal(const PipeSignal&) = delete;
    PipeSignal& operator=(const PipeSignal&) = delete;

private:
    struct sigaction mPrevious = {};
};

// A SIGPIPE raised while it is blocked stays pending and would be delivered on unblocking, so a
// run must not leave one behind.
bool PipeSignalPending()
{
    sigset_t pending;
    sigemptyset(&pending);
    ::sigpending(&pending);
    return sigismember(&pending, SIGPIPE) == 1;
}

class FailingTraceStream : public TeluvHardening::DriverTest
{
protected:
    void SetUp() override
    {
        DriverTest::SetUp();
        // Must follow the base's SetUp, which terminates the old driver. The registrations are
        // members, so they are already in the registry by now.
        Teluv::TestRegistry::InstallRegisteredTests();
        Teluv::TestDriver::SetRunObserver(&observer);
    }
    void TearDown() override
    {
        // Detaches the observer and ends the driver while the fixture's members still exist; the
        // descriptors are closed after that, when the test's local streams are gone.
        DriverTest::TearDown();
        if (gReadEnd >= 0)
        {
            ::close(gReadEnd);
            gReadEnd = -1;
        }
        if (mWriteEnd >= 0)
        {
            ::close(mWriteEnd);
        }
    }

    // A pipe whose write end the stream gets; the read end is closed when `closed`.
    int Pipe(bool closed)
    {
        int ends[2];
        EXPECT_EQ(::pipe2(ends, O_CLOEXEC), 0);
        // With no reader left, the first write to the pipe fails with EPIPE and raises SIGPIPE.
        if (closed)
        {
            ::close(ends[0]);
        }
        else
        {
            gReadEnd = ends[0];
            ::fcntl(gReadEnd, F_SETFL, O_NONBLOCK);
        }
        mWriteEnd = ends[1];
        return mWriteEnd;
    }

    // Opening /dev/full succeeds, but each write to it fails with ENOSPC. TearDown closes the
    // descriptor.
    int DevFull()
    {
        mWriteEnd = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
        return mWriteEnd;
    }

    void Run(const char16_t* path, kestova::UTF16OutputStream& out)
    {
        Teluv::TestDriver* driver = Teluv::TestDriver::Instance();
        driver->Context().SetTraceOut(out);
        driver->Run(path);
    }

    // Expects exactly one finished run of "Sink" per test: three cases run, one failed. A run that
    // ended with an exception before its summary does not count towards `finished`.
    void ExpectEveryCaseRanAndTheCountsArrived()
    {
        EXPECT_EQ(observer.outcomes,
                  (std::vector<Outcome>{Outcome::Passed, Outcome::Failed, Outcome::Passed}));
        EXPECT_EQ(observer.finished, 1);
        EXPECT_EQ(observer.testsRun, 3u);
        EXPECT_EQ(observer.testsFailed, 1u);
        EXPECT_FALSE(observer.terminated);
    }

    // Both suites are installed for each test, and the path given to Run picks one, hence 3 cases
    // run and not 6.
    TeluvHardening::ScopedRegistration sink{u"sink", MakeSink};
    TeluvHardening::ScopedRegistration hangup{u"hangup", MakeHangup};
    RecordingObserver observer;
    int mWriteEnd = -1;
};

TEST_F(FailingTraceStream, AFullDeviceLeavesTheStreamBadWithENOSPC)
{
    if (::access("/dev/full", W_OK) != 0)
    {
        GTEST_SKIP() << "no /dev/full";
    }
    kestova::DescriptorOutputStream out(DevFull());
    Run(u"Sink", out);
    ExpectEveryCaseRanAndTheCountsArrived();
    EXPECT_TRUE(out.bad());
    EXPECT_EQ(out.LastError(), ENOSPC);
}

struct Disposition
{
    const char* name;
    void (*handler)(int);
};

// Names, not bytes, in the registered test names.
void PrintTo(const Disposition& disposition, std::ostream* out)
{
    *out << disposition.name;
}

class FailingTraceStreamPipe : public FailingTraceStream,
                               public ::testing::WithParamInterface<Disposition>
{
};

TEST_P(FailingTraceStreamPipe, AClosedPipeLeavesTheStreamBadWithEPIPEAndTheProcessAlive)
{
    // Declared before the stream, so it is destroyed after it, and the stream's whole life passes
    // under this disposition. With SIG_DFL a delivered SIGPIPE would kill the process, so reaching
    // the checks is part of the test.
    const PipeSignal disposition(GetParam().handler);
    kestova::DescriptorOutputStream out(Pipe(true));
    Run(u"Sink", out);
    ExpectEveryCaseRanAndTheCountsArrived();
    EXPECT_TRUE(out.bad());
    EXPECT_EQ(out.LastError(), EPIPE);
    EXPECT_FALSE(PipeSignalPending());
}

TEST_P(FailingTraceStreamPipe, AReaderThatHangsUpMidRunGotEverythingUpToThenAndNoMore)
{
    const PipeSignal disposition(GetParam().handler);
    // The test runs once per disposition, and the global would otherwise still hold the previous
    // run's text.
    gReceivedBeforeHangup.clear();
    kestova::DescriptorOutputStream out(Pipe(false));
    Run(u"Hangup", out);

    // Every line is flushed, so the reader had the heading and the running line.
    EXPECT_EQ(TeluvTesting::WithTicksMasked(gReceivedBeforeHangup),
              "Running tests (Hangup):\n"
              "-----------------------\n"
              "Running: Hangup.Before\n"
              "Elapsed Time: <ticks> clock ticks.\n"
              "\n"
              "Running: Hangup.Close\n");
    // "After" passes although its line is lost: a failed trace write does not count as a failure
    // of the case.
    EXPECT_EQ(observer.outcomes,
              (std::vector<Outcome>{Outcome::Passed, Outcome::Passed, Outcome::Passed}));
    EXPECT_EQ(observer.testsRun, 3u);
    EXPECT_EQ(observer.testsFailed, 0u);
    EXPECT_TRUE(out.bad());
    EXPECT_EQ(out.LastError(), EPIPE);
    EXPECT_FALSE(PipeSignalPending());
}

INSTANTIATE_TEST_SUITE_P(SignalPipe, FailingTraceStreamPipe,
                         ::testing::Values(Disposition{"Default", SIG_DFL},
                                           Disposition{"Ignored", SIG_IGN}),
                         [](const ::testing::TestParamInfo<Disposition>& info)
                         { return info.param.name; });

TEST_F(FailingTraceStream, AStreamThatThrowsOnFailureEndsTheRunWithItsExceptionAndNothingElse)
{
    if (::access("/dev/full", W_OK) != 0)
    {
        GTEST_SKIP() << "no /dev/full";
    }
    kestova::DescriptorOutputStream full(DevFull());
    // With badbit in the mask, the stream throws as soon as a failed write sets that bit, instead
    // of only recording it.
    full.exceptions(std::ios_base::badbit);
    // The heading's flush is the first write that fails: no case runs.
    EXPECT_THROW(Run(u"Sink", full), std::ios_base::failure);
    EXPECT_TRUE(observer.outcomes.empty());
    EXPECT_EQ(observer.finished, 0);

    // The driver is usable and clean for the host's next run.
    kestova::oUTF16StringStream out;
    // Uses the same driver and the tree installed in SetUp, with only the trace stream replaced.
    // The aborted run added no outcomes, so the counts are those of a first run.
    Run(u"Sink", out);
    ExpectEveryCaseRanAndTheCountsArrived();
    const std::string failure = "no; file: Sink; line: 1; function: Fail";
    EXPECT_EQ(
        TeluvTesting::WithTicksMasked(out.View()),
        TeluvHardening::RunTranscript("Sink",
                                      TeluvHardening::CaseReport("Sink.Pass") +
                                          TeluvHardening::CaseReport("Sink.Fail", {}, &failure) +
                                          TeluvHardening::CaseReport("Sink.Last"),
                                      {"root.Sink.Fail"}, 3));
}

} // namespace
