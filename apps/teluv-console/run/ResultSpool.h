#pragma once

// A worker's results spool: the frames it sends its supervisor (run/Protocol.h), in order,
// in a shared-memory file. The worker copies each frame into its mapping and then publishes
// the new end in the file's first page, so that writing a frame costs no system call and
// what it published before it died is there to be read. The supervisor reads the published
// bytes with pread (they never count as its own memory) and gives back what it has read.
//
// The descriptor's file offset is parked far beyond anything the worker writes: a case that
// writes to the well-known descriptor moves it and is found out, without harm to the frames.
#include "run/Protocol.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/types.h>

namespace TeluvConsole::ResultSpool
{

// Where the frames start: after the page that holds the published end.
constexpr off_t kDataStart = 4096;
// Where the descriptor's offset waits.
constexpr off_t kParked = off_t(1) << 40;

// A new spool, or -1 with `error` set.
int Create(std::string& error);

// The worker's side.
class Writer
{
public:
    Writer() = default;
    ~Writer();
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    // `descriptor` stays open and becomes the writer's; false when it cannot be mapped.
    bool Open(int descriptor);
    // Copies `bytes` in and publishes them. False when the file cannot grow.
    bool Append(const std::string& bytes);
    // Whether `wellKnown` still is this spool with its offset parked and nothing written to
    // it; puts it back when not (the descriptor restored, the bytes cut off).
    bool Intact(int wellKnown);
    // After a forked child wrote to the same spool.
    void Resync();

private:
    int mDescriptor = -1;
    char* mMapping = nullptr;
    std::atomic<std::uint64_t>* mEnd = nullptr;
    off_t mWritten = kDataStart; // the end published
    off_t mSize = 0;             // the file's size, as set here
};

// The supervisor's side.
class Reader
{
public:
    Reader() = default;
    ~Reader();
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    // Not owned; false when its first page cannot be mapped.
    bool Open(int descriptor);
    // Appends at most about `limit` published bytes to `frames`; `more` when more are
    // published than that.
    void Read(Protocol::FrameBuffer& frames, std::size_t limit, bool& more);

private:
    int mDescriptor = -1;
    const std::atomic<std::uint64_t>* mEnd = nullptr;
    off_t mRead = kDataStart;
    off_t mFreed = kDataStart; // the start that has been given back
};

} // namespace TeluvConsole::ResultSpool
