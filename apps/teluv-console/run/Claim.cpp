#include "run/Claim.h"

#include <sys/mman.h>
#include <unistd.h>

namespace TeluvConsole
{

int Claim::CreateDescriptor()
{
    const int descriptor = ::memfd_create("teluv-claim", MFD_CLOEXEC);
    if (descriptor >= 0 && ::ftruncate(descriptor, sizeof(std::uint64_t)) != 0)
    {
        ::close(descriptor);
        return -1;
    }
    return descriptor;
}

std::atomic<std::uint64_t>* Claim::Map(int descriptor)
{
    if (descriptor < 0)
    {
        return nullptr;
    }
    void* memory = ::mmap(nullptr, sizeof(std::uint64_t), PROT_READ | PROT_WRITE, MAP_SHARED,
                          descriptor, 0);
    // The file starts zeroed, which is the atomic's value as well; neither side constructs it
    // over the other's stores.
    return memory == MAP_FAILED ? nullptr : static_cast<std::atomic<std::uint64_t>*>(memory);
}

void Claim::Unmap(std::atomic<std::uint64_t>* word)
{
    if (word != nullptr)
    {
        ::munmap(word, sizeof(std::uint64_t));
    }
}

} // namespace TeluvConsole
