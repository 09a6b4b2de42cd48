#pragma once

// The pipe protocol between the supervisor and its workers (docs/supervised-runs.md).
// Every message is a frame: a 32-bit length (of what follows it), a 32-bit mark, a one-byte
// type, then the payload, all in the byte order of this machine, since both ends are the
// same program. A worker writes its frames to a file of its own (the results spool) and
// wakes the supervisor through a pipe; the mark tells the worker's frames from bytes that
// a case wrote there.
#include "host/ModuleFile.h"

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace TeluvConsole::Protocol
{

enum class Type : std::uint8_t
{
    // Supervisor to worker.
    Run = 1, // u32 flags, u16text path, u32 count, count x u32 case index (ascending)
    // Worker to supervisor.
    Ready = 2,      // loaded, waiting for work: u32 count, count x (text path, identity)
    LoadFailed = 3, // text: the reason, naming the module
    Started = 4,    // u32 case index, u32 pid of the process running it
    Finished = 5,   // u32 index, u8 outcome, u64 elapsed ns, u64 ticks, u16text trace,
                    // u16text log, u32 message start, u32 message size, u32 reason start
                    // (0: none; places in the log), capture out, capture err, u8 leaked
    ChildEnded = 6, // u32 index, i32 wait status, capture out, capture err, u8 leaked
    BatchDone = 7   // the batch of the last Run has been worked through
};

// Flags of a Run message.
constexpr std::uint32_t kReportEachCase = 1; // send every message at once, not batched
// A failed case ends the batch: the worker gives back what it has not claimed (a failure
// limit is set, which only the supervisor can tell is reached).
constexpr std::uint32_t kStopAfterFailure = 2;

// A frame's length may not exceed this: a corrupt length is a broken worker.
constexpr std::uint32_t kMaxFrame = 64u << 20;
// Follows every frame's length.
constexpr std::uint32_t kMark = 0x9e3779b9u;

// What a case wrote to one of its standard streams: the first bytes, up to the cap, and
// how many it wrote in all.
struct Capture
{
    std::string kept;
    std::uint64_t total = 0;
};

// Builds frames in memory; the caller writes the bytes.
class Writer
{
public:
    void Begin(Type type);
    void U8(std::uint8_t value) { mBytes.push_back(static_cast<char>(value)); }
    void U32(std::uint32_t value) { Raw(&value, sizeof value); }
    void I32(std::int32_t value) { Raw(&value, sizeof value); }
    void U64(std::uint64_t value) { Raw(&value, sizeof value); }
    void Text(std::string_view text);
    // UTF-16 code units as they are, so that nothing (not even a lone surrogate) changes.
    void Text16(std::u16string_view text);
    void Put(const Capture& capture);
    void Put(const FileIdentity& identity);
    void End();

    const std::string& Bytes() const noexcept { return mBytes; }
    void Clear() noexcept { mBytes.clear(); }

private:
    void Raw(const void* data, std::size_t size);

    std::string mBytes;
    std::size_t mFrameStart = 0;
};

// Reads the fields of one frame's payload in order; reading past its end throws.
class Reader
{
public:
    Reader(Type type, std::string_view payload) : mType(type), mPayload(payload) {}

    Type Kind() const noexcept { return mType; }
    std::uint8_t U8();
    std::uint32_t U32();
    std::int32_t I32();
    std::uint64_t U64();
    std::string Text();
    std::u16string Text16();
    Capture TakeCapture();
    FileIdentity TakeIdentity();

private:
    void Raw(void* data, std::size_t size);
    template <class Value>
    Value Number()
    {
        Value value{};
        Raw(&value, sizeof value);
        return value;
    }

    Type mType;
    std::string_view mPayload;
    std::size_t mPosition = 0;
};

// Bytes from a worker that are not what the protocol says: a case wrote into the worker's
// descriptors, or the worker is broken.
class Broken : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Collects bytes as they arrive and hands out whole frames.
class FrameBuffer
{
public:
    void Append(const char* data, std::size_t size) { mBytes.append(data, size); }
    // The next whole frame, or false when it has not fully arrived. Throws on a frame
    // longer than kMaxFrame or without the mark.
    bool Next(Type& type, std::string& payload);
    bool Empty() const noexcept { return mStart == mBytes.size(); }

private:
    std::string mBytes;
    std::size_t mStart = 0;
};

// Blocking helpers for a descriptor: the whole buffer or an error (false, errno set).
bool WriteAll(int descriptor, const char* data, std::size_t size);
// Reads one whole frame; false at the end of input or on an error.
bool ReadFrame(int descriptor, Type& type, std::string& payload);

} // namespace TeluvConsole::Protocol
