#include <kestova/DescriptorOutputStream.h>

#include <kestova/utility/Unicode.h>

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <ctime>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <poll.h>
#include <pthread.h>
#include <unistd.h>

namespace kestova
{
namespace
{

bool SignalPipeWouldTerminate()
{
    struct sigaction current = {};
    if (sigaction(SIGPIPE, nullptr, &current) != 0)
    {
        return true; // unknown: take the safe path
    }
    return (current.sa_flags & SA_SIGINFO) == 0 && current.sa_handler == SIG_DFL;
}

} // namespace

int WriteAll(int descriptor, const char* bytes, std::size_t count) noexcept
{
    while (count != 0)
    {
        const ssize_t written = ::write(descriptor, bytes, count);
        if (written > 0)
        {
            bytes += written;
            count -= static_cast<std::size_t>(written);
            continue;
        }
        if (written == 0)
        {
            return EIO;
        }
        if (errno == EINTR)
        {
            continue;
        }
        if (errno == EAGAIN || errno == EWOULDBLOCK)
        {
            pollfd ready = {descriptor, POLLOUT, 0};
            if (::poll(&ready, 1, -1) < 0 && errno != EINTR)
            {
                return errno;
            }
            continue;
        }
        return errno;
    }
    return 0;
}

namespace
{

// Most text is ASCII, one byte per unit: the units before the first that is not are copied
// sixteen at a time, and the general loop takes over from there. Advances `unit` past what
// it copied.
char* CopyAsciiPrefix(const char16_t*& unit, const char16_t* end, char* out) noexcept
{
#if defined(__SSE2__)
    const __m128i high = _mm_set1_epi16(static_cast<short>(0xFF80));
    const __m128i zero = _mm_setzero_si128();
    while (end - unit >= 16)
    {
        const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(unit));
        const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(unit + 8));
        const __m128i beyond = _mm_and_si128(_mm_or_si128(first, second), high);
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(beyond, zero)) != 0xFFFF)
        {
            break; // a unit of these sixteen is not ASCII
        }
        // Every unit is below 0x80, so packing with unsigned saturation keeps each as is.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(first, second));
        unit += 16;
        out += 16;
    }
#endif
    for (; unit != end && *unit < 0x80; ++unit)
    {
        *out++ = static_cast<char>(*unit);
    }
    return out;
}

} // namespace

DescriptorBuffer::DescriptorBuffer(int descriptor)
    : mDescriptor(descriptor), mGuardPipeSignal(SignalPipeWouldTerminate())
{
    setp(mUnits, mUnits + kUnits);
}

DescriptorBuffer::~DescriptorBuffer()
{
    Drain(true);
}

DescriptorBuffer::int_type DescriptorBuffer::overflow(int_type c)
{
    const bool drained = Drain(false);
    if (traits_type::eq_int_type(c, traits_type::eof()))
    {
        return drained ? traits_type::not_eof(c) : traits_type::eof();
    }
    if (!drained)
    {
        return traits_type::eof();
    }
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
    return c;
}

int DescriptorBuffer::sync()
{
    return Drain(false) ? 0 : -1;
}

bool DescriptorBuffer::Drain(bool atEnd)
{
    char* out = mBytes;
    char16_t pending = mPendingHighSurrogate;
    const char16_t* unit = pbase();
    const char16_t* const end = pptr();
    if (pending == 0)
    {
        out = CopyAsciiPrefix(unit, end, out);
    }
    for (; unit != end; ++unit)
    {
        const char16_t value = *unit;
        if (value < 0x80 && pending == 0)
        {
            *out++ = static_cast<char>(value);
            continue;
        }
        if (pending != 0)
        {
            const bool paired = unicode::IsLowSurrogate(value);
            out = unicode::EncodeUTF8(
                paired ? unicode::JoinSurrogates(pending, value) : unicode::kReplacement, out);
            pending = 0;
            if (paired)
            {
                continue;
            }
        }
        if (unicode::IsHighSurrogate(value))
        {
            pending = value;
        }
        else
        {
            out = unicode::EncodeUTF8(
                unicode::IsLowSurrogate(value) ? unicode::kReplacement : value, out);
        }
    }
    if (atEnd && pending != 0)
    {
        out = unicode::EncodeUTF8(unicode::kReplacement, out);
        pending = 0;
    }
    mPendingHighSurrogate = pending;
    // The units are gone even if the write fails, so a broken descriptor cannot jam the
    // stream.
    setp(mUnits, mUnits + kUnits);
    return out == mBytes || WriteBytes(mBytes, static_cast<std::size_t>(out - mBytes));
}

bool DescriptorBuffer::WriteBytes(const char* bytes, std::size_t count)
{
    int error = 0;
    if (!mGuardPipeSignal)
    {
        error = WriteAll(mDescriptor, bytes, count);
    }
    else
    {
        sigset_t pipeOnly;
        sigemptyset(&pipeOnly);
        sigaddset(&pipeOnly, SIGPIPE);
        sigset_t previous;
        pthread_sigmask(SIG_BLOCK, &pipeOnly, &previous);
        // If SIGPIPE was not blocked, none can be pending now: at SIG_DFL it would have
        // ended the process. If it was, one may be pending that is not ours to take.
        const bool wasBlocked = sigismember(&previous, SIGPIPE) == 1;
        bool wasPending = false;
        if (wasBlocked)
        {
            sigset_t pending;
            wasPending = sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
        }
        error = WriteAll(mDescriptor, bytes, count);
        if (error == EPIPE && !wasPending)
        {
            const timespec noWait = {};
            while (sigtimedwait(&pipeOnly, nullptr, &noWait) < 0 && errno == EINTR)
            {
            }
        }
        if (!wasBlocked)
        {
            pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        }
    }
    if (error != 0 && mLastError == 0)
    {
        mLastError = error;
    }
    return error == 0;
}

DescriptorOutputStream::DescriptorOutputStream(int descriptor) : mBuffer(descriptor)
{
    rdbuf(&mBuffer);
}

// The buffer, destroyed with the stream, writes what is left.
DescriptorOutputStream::~DescriptorOutputStream() = default;

} // namespace kestova
