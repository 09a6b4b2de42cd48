/*
 * Turns typed fields into length-prefixed frames and back. Writer lays frames one after another in
 * memory, FrameBuffer cuts whole frames out of bytes that arrive in pieces, and Reader takes a
 * payload apart. Fields carry no tags, so reads must follow the order of the writes exactly.
 * ReadFrame is the blocking counterpart of FrameBuffer::Next, but answers a bad length or mark
 * with false where Next throws Broken.
 */
#include "run/Protocol.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <unistd.h>

namespace TeluvConsole::Protocol
{

// Begin and End go in pairs. mFrameStart remembers a single open frame, so frames cannot nest,
// though several finished ones may stand in mBytes until Clear.
void Writer::Begin(Type type)
{
    mFrameStart = mBytes.size();
    U32(0); // the length, filled in by End
    U32(kMark);
    U8(static_cast<std::uint8_t>(type));
}

void Writer::Raw(const void* data, std::size_t size)
{
    mBytes.append(static_cast<const char*>(data), size);
}

void Writer::Text(std::string_view text)
{
    U32(static_cast<std::uint32_t>(text.size()));
    Raw(text.data(), text.size());
}

void Writer::Text16(std::u16string_view text)
{
    // The count is in code units, not bytes; Reader::Text16 multiplies it back.
    U32(static_cast<std::uint32_t>(text.size()));
    Raw(text.data(), text.size() * sizeof(char16_t));
}

void Writer::Put(const Capture& capture)
{
    Text(capture.kept);
    U64(capture.total);
}

void Writer::Put(const FileIdentity& identity)
{
    // Each field is widened to 64 bits whatever its own type, and TakeIdentity narrows them in the
    // same order; change the two together.
    U64(static_cast<std::uint64_t>(identity.device));
    U64(static_cast<std::uint64_t>(identity.inode));
    U64(static_cast<std::uint64_t>(identity.size));
    U64(static_cast<std::uint64_t>(identity.modified.tv_sec));
    U64(static_cast<std::uint64_t>(identity.modified.tv_nsec));
}

void Writer::End()
{
    // The length leaves out its own four bytes: a payload of one u32 gives 4 + 1 + 4 = 9, in a
    // frame of 13 bytes.
    const auto length = static_cast<std::uint32_t>(mBytes.size() - mFrameStart - sizeof(std::uint32_t));

    // Copied bytewise, since a frame after others may start at an unaligned offset.
    std::memcpy(mBytes.data() + mFrameStart, &length, sizeof length);
}

void Reader::Raw(void* data, std::size_t size)
{
    // mPosition never passes the end of the payload, so this subtraction cannot wrap.
    if (mPayload.size() - mPosition < size)
    {
        throw Broken("a message shorter than its kind needs");
    }
    std::memcpy(data, mPayload.data() + mPosition, size);
    mPosition += size;
}

std::uint8_t Reader::U8()
{
    return Number<std::uint8_t>();
}

std::uint32_t Reader::U32()
{
    return Number<std::uint32_t>();
}

std::int32_t Reader::I32()
{
    return Number<std::int32_t>();
}

std::uint64_t Reader::U64()
{
    return Number<std::uint64_t>();
}

std::string Reader::Text()
{
    const std::uint32_t size = U32();
    std::string text(size, '\0');
    Raw(text.data(), size);
    return text;
}

std::u16string Reader::Text16()
{
    const std::uint32_t size = U32();
    // Checked before the string is made, so that a corrupt count throws instead of allocating for
    // it. The division rounds down: 7 bytes left hold 3 units.
    if ((mPayload.size() - mPosition) / sizeof(char16_t) < size)
    {
        throw Broken("a message shorter than its kind needs");
    }
    std::u16string text(size, u'\0');
    Raw(text.data(), size * sizeof(char16_t));
    return text;
}

Capture Reader::TakeCapture()
{
    Capture capture;
    capture.kept = Text();
    capture.total = U64();
    return capture;
}

FileIdentity Reader::TakeIdentity()
{
    FileIdentity identity;
    identity.device = static_cast<dev_t>(U64());
    identity.inode = static_cast<ino_t>(U64());
    identity.size = static_cast<off_t>(U64());
    identity.modified.tv_sec = static_cast<time_t>(U64());
    identity.modified.tv_nsec = static_cast<long>(U64());
    return identity;
}

bool FrameBuffer::Next(Type& type, std::string& payload)
{
    std::uint32_t length = 0;
    std::uint32_t mark = 0;
    // Eight bytes are enough to judge a frame, so foreign bytes are found without waiting for the
    // length they claim.
    if (mBytes.size() - mStart < sizeof length + sizeof mark)
    {
        return false;
    }
    std::memcpy(&length, mBytes.data() + mStart, sizeof length);
    std::memcpy(&mark, mBytes.data() + mStart + sizeof length, sizeof mark);
    // A length has to cover the mark and the type byte, so 5 is the least that passes; the type
    // can then be read below.
    if (mark != kMark || length <= sizeof mark || length > kMaxFrame)
    {
        throw Broken("bytes that are no message of the worker's");
    }
    if (mBytes.size() - mStart - sizeof length < length)
    {
        return false;
    }
    type = static_cast<Type>(mBytes[mStart + sizeof length + sizeof mark]);
    const std::size_t end = mStart + sizeof length + length;
    if (length > (64u << 10))
    {
        // A large frame (a case's output) is handed over as the buffer itself rather than
        // copied, so that it is in memory once; what follows it stays.
        std::string rest(mBytes, end);
        // The tail was copied out first, since this cuts it off. Then the consumed bytes and the
        // nine of the header go, and the swap leaves the caller's old string in mBytes until the
        // tail replaces it.
        mBytes.resize(end);
        mBytes.erase(0, mStart + sizeof length + sizeof mark + 1);
        payload.swap(mBytes);
        mBytes = std::move(rest);
        mStart = 0;
        return true;
    }
    payload.assign(mBytes, mStart + sizeof length + sizeof mark + 1, length - sizeof mark - 1);
    mStart = end;
    // Consumed bytes are dropped once they make up most of the buffer, so it stays small
    // without moving the rest on every frame.
    if (mStart == mBytes.size())
    {
        // A large frame (a case's output) leaves no large buffer behind for every worker.
        if (mBytes.capacity() > (256u << 10))
        {
            std::string().swap(mBytes);
        }
        mBytes.clear();
        mStart = 0;
    }
    else if (mStart > 65536 && mStart > mBytes.size() / 2)
    {
        // Reached with 70000 of 100000 bytes consumed, for example, but not with 70000 of 200000,
        // where more would be moved than dropped.
        mBytes.erase(0, mStart);
        mStart = 0;
    }
    return true;
}

bool WriteAll(int descriptor, const char* data, std::size_t size)
{
    while (size > 0)
    {
        const ssize_t written = ::write(descriptor, data, size);
        if (written < 0)
        {
            if (errno == EINTR)
            {
                continue;
            }
            return false;
        }
        // A write may take only part of the data, so the next one goes on from there.
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

namespace
{

bool ReadExactly(int descriptor, char* data, std::size_t size)
{
    while (size > 0)
    {
        const ssize_t got = ::read(descriptor, data, size);
        if (got < 0 && errno == EINTR)
        {
            continue;
        }
        // Zero is the end of input, which is a failure here even when part of the data has come.
        if (got <= 0)
        {
            return false;
        }
        data += got;
        size -= static_cast<std::size_t>(got);
    }
    return true;
}

} // namespace

bool ReadFrame(int descriptor, Type& type, std::string& payload)
{
    std::uint32_t length = 0;
    std::uint32_t mark = 0;
    if (!ReadExactly(descriptor, reinterpret_cast<char*>(&length), sizeof length) ||
        length <= sizeof mark || length > kMaxFrame)
    {
        return false;
    }
    // The length has passed its check by now, so at most kMaxFrame bytes are allocated.
    std::string frame(length, '\0');
    if (!ReadExactly(descriptor, frame.data(), length))
    {
        return false;
    }
    std::memcpy(&mark, frame.data(), sizeof mark);
    if (mark != kMark)
    {
        return false;
    }
    type = static_cast<Type>(frame[sizeof mark]);
    payload.assign(frame, sizeof mark + 1, std::string::npos);
    return true;
}

} // namespace TeluvConsole::Protocol
