#pragma once

#include <kestova/Export.h>

#include <mutex>

namespace kestova::threads
{

// A mutex the owning thread may lock again; each Lock needs its Unlock.
class KESTOVA_API RecursiveMutex
{
public:
    RecursiveMutex();
    ~RecursiveMutex();

    RecursiveMutex(const RecursiveMutex&) = delete;
    RecursiveMutex& operator=(const RecursiveMutex&) = delete;

    // `owner` names the caller for diagnostics and may be null; it is not kept.
    void Lock(const char* owner) const;
    void Unlock() const;

private:
    mutable std::recursive_mutex mMutex;
};

} // namespace kestova::threads
