#pragma once

#include <streambuf>

namespace TeluvTesting
{

// A stream buffer that drops its text and counts the flushes that reach it.
class CountingBuffer : public std::basic_streambuf<char16_t>
{
public:
    int Syncs() const noexcept { return mSyncs; }

protected:
    int sync() override
    {
        ++mSyncs;
        return 0;
    }
    int_type overflow(int_type c) override { return traits_type::not_eof(c); }

private:
    int mSyncs = 0;
};

} // namespace TeluvTesting
