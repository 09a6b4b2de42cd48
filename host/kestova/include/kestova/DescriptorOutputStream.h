#pragma once

#include <kestova/Export.h>
#include <kestova/UTF16OutputStream.h>

#include <cstddef>
#include <streambuf>

namespace kestova
{

// Writes all `count` bytes to `descriptor`, at its current offset: partial writes and EINTR
// are retried, a non-blocking descriptor that is full is waited for with poll. Returns 0,
// or the errno that stopped it (EIO for a write of nothing). Async-signal-safe, so a signal
// handler may use it too.
KESTOVA_API int WriteAll(int descriptor, const char* bytes, std::size_t count) noexcept;

// Stream buffer that encodes UTF-16 as UTF-8 and writes it to a file descriptor.
// Text is buffered and written when the buffer fills and on every flush, so a line
// is visible as soon as it is flushed. Surrogate pairs are joined, also when the two
// halves arrive in separate writes; a lone surrogate becomes U+FFFD.
//
// Each flush is one write(2) as long as the text fits the buffer; partial writes, EINTR
// and a non-blocking descriptor that is full (waited for with poll) are handled.
//
// A failed write (a closed pipe, a full disk) makes sync() and overflow() fail, which
// sets the stream's badbit; the text of that write is dropped, and the errno of the first
// failure is kept in LastError().
//
// A closed pipe never kills the process. The buffer looks at SIGPIPE's disposition once,
// when it is built. If SIGPIPE is ignored or handled, writes are plain write(2) calls and
// a handler sees the signal as usual. If it is at SIG_DFL (which would terminate), each
// write runs with SIGPIPE blocked in the calling thread; a SIGPIPE that this write raised
// is consumed with a zero-timeout sigtimedwait before the thread's mask is restored, while
// one that was already pending before the write is left alone. That costs two more
// system calls per write, so a host that ignores SIGPIPE at startup gets the cheaper path.
class KESTOVA_API DescriptorBuffer : public std::basic_streambuf<char16_t>
{
public:
    // The descriptor is not owned and is never closed.
    explicit DescriptorBuffer(int descriptor);
    ~DescriptorBuffer() override;

    DescriptorBuffer(const DescriptorBuffer&) = delete;
    DescriptorBuffer& operator=(const DescriptorBuffer&) = delete;

    int Descriptor() const noexcept { return mDescriptor; }
    // errno of the first failed write, 0 while every write has succeeded.
    int LastError() const noexcept { return mLastError; }

protected:
    int_type overflow(int_type c) override;
    int sync() override;

private:
    static constexpr std::size_t kUnits = 4096;

    // Encodes the buffered units and writes them. A trailing high surrogate waits for the
    // next call unless this is the last (atEnd), where it becomes U+FFFD.
    bool Drain(bool atEnd);
    bool WriteBytes(const char* bytes, std::size_t count);

    int mDescriptor;
    int mLastError = 0;
    bool mGuardPipeSignal;
    char16_t mPendingHighSurrogate = 0;
    char16_t mUnits[kUnits];
    // Every unit takes at most 3 bytes, plus a U+FFFD for a high surrogate left pending.
    char mBytes[kUnits * 3 + 3];
};

// UTF16OutputStream over a file descriptor, for a host's console output.
class KESTOVA_API DescriptorOutputStream : public UTF16OutputStream
{
public:
    explicit DescriptorOutputStream(int descriptor);
    ~DescriptorOutputStream() override; // writes what is left

    int LastError() const noexcept { return mBuffer.LastError(); }

private:
    DescriptorBuffer mBuffer;
};

} // namespace kestova
