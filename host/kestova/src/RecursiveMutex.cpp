/*
 * Forwards to std::recursive_mutex, ignoring the caller's name; Unlock must run on the thread that
 * holds the lock.
 */
#include <kestova/threads/RecursiveMutex.h>

namespace kestova::threads
{

RecursiveMutex::RecursiveMutex() = default;

RecursiveMutex::~RecursiveMutex() = default;

void RecursiveMutex::Lock(const char*) const
{
    mMutex.lock();
}

void RecursiveMutex::Unlock() const
{
    mMutex.unlock();
}

} // namespace kestova::threads
