#pragma once

// The batch a worker works through, shared with its supervisor in one word of shared
// memory: the worker claims each case before it runs it, and the supervisor may take back
// the unclaimed tail for an idle worker. Both sides compare-and-swap, so a case is either
// claimed by the worker or taken back, never both.
#include <atomic>
#include <cstdint>

namespace TeluvConsole
{

class Claim
{
public:
    // A word in memory that both processes map (zero when made): -1 and a null word when
    // none can be had.
    static int CreateDescriptor();
    static std::atomic<std::uint64_t>* Map(int descriptor);
    static void Unmap(std::atomic<std::uint64_t>* word);

    // Supervisor, before handing out a batch of `count` cases.
    static void Reset(std::atomic<std::uint64_t>& word, std::uint32_t count)
    {
        word.store(Pack(0, count), std::memory_order_release);
    }
    // Worker: claims case `position` of its batch (the next one); false when the
    // supervisor took it back.
    static bool Take(std::atomic<std::uint64_t>& word, std::uint32_t position)
    {
        std::uint64_t current = word.load(std::memory_order_acquire);
        while (Next(current) == position && position < End(current))
        {
            if (word.compare_exchange_weak(current, Pack(position + 1, End(current)),
                                           std::memory_order_acq_rel))
            {
                return true;
            }
        }
        return false;
    }
    // Supervisor: takes back the second half of what is unclaimed (rounded up, so a single
    // unclaimed case too); returns the new end of the worker's batch, or the old one when
    // nothing was left to take.
    static std::uint32_t TakeBackTail(std::atomic<std::uint64_t>& word)
    {
        std::uint64_t current = word.load(std::memory_order_acquire);
        for (;;)
        {
            const std::uint32_t next = Next(current);
            const std::uint32_t end = End(current);
            if (end <= next)
            {
                return end;
            }
            const std::uint32_t kept = next + (end - next) / 2;
            if (word.compare_exchange_weak(current, Pack(next, kept), std::memory_order_acq_rel))
            {
                return kept;
            }
        }
    }

    // Either side: takes back everything unclaimed; returns the new end of the batch.
    static std::uint32_t TakeBackAll(std::atomic<std::uint64_t>& word)
    {
        std::uint64_t current = word.load(std::memory_order_acquire);
        while (End(current) > Next(current) &&
               !word.compare_exchange_weak(current, Pack(Next(current), Next(current)),
                                           std::memory_order_acq_rel))
        {
        }
        return Next(current) < End(current) ? Next(current) : End(current);
    }
    // Supervisor: the batch's end as it stands (taken back by either side or not).
    static std::uint32_t EndOf(const std::atomic<std::uint64_t>& word)
    {
        return End(word.load(std::memory_order_acquire));
    }

private:
    static std::uint64_t Pack(std::uint32_t next, std::uint32_t end)
    {
        return (static_cast<std::uint64_t>(end) << 32) | next;
    }
    static std::uint32_t Next(std::uint64_t word) { return static_cast<std::uint32_t>(word); }
    static std::uint32_t End(std::uint64_t word) { return static_cast<std::uint32_t>(word >> 32); }
};

static_assert(std::atomic<std::uint64_t>::is_always_lock_free,
              "a word shared between processes must be lock-free");

} // namespace TeluvConsole
