#include <TeluvFoundation/AddressRange.h>

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <memory>
#include <string>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace Teluv
{
namespace
{

[[gnu::noinline]] int CodeInTheTestBinary(int value)
{
    return value * 3 + 1;
}

struct RangeCase
{
    const char* mName;
    const void* mAddress;
    std::size_t mBytes;
    bool mReadable; // expected with writable == false
    bool mWritable; // expected with writable == true
};

// Five fresh pages laid out as [rw][r-][unmapped][rw][---], so that ranges can start in
// a good page and run into a bad neighbour that no one else owns.
class AddressRange : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Whatever is mapped after the hole is made may land in it, so the library gets to
        // set up whatever it keeps first.
        ASSERT_TRUE(IsValidAddressRange(&mPageSize, sizeof mPageSize, true));
        mPageSize = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
        void* pages = ::mmap(nullptr, 5 * mPageSize, PROT_READ | PROT_WRITE,
                             MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        ASSERT_NE(pages, MAP_FAILED);
        mPages = static_cast<char*>(pages);
        ASSERT_EQ(::mprotect(Page(1), mPageSize, PROT_READ), 0);
        ASSERT_EQ(::munmap(Page(2), mPageSize), 0);
        ASSERT_EQ(::mprotect(Page(4), mPageSize, PROT_NONE), 0);
    }

    void TearDown() override
    {
        if (mPages != nullptr)
        {
            ::munmap(Page(0), 2 * mPageSize);
            ::munmap(Page(3), 2 * mPageSize);
        }
    }

    char* Page(std::size_t index) const { return mPages + index * mPageSize; }

    // mincore fails with ENOMEM exactly where nothing is mapped.
    bool HoleIsStillAHole() const
    {
        unsigned char resident = 0;
        return ::mincore(Page(2), mPageSize, &resident) != 0 && errno == ENOMEM;
    }

    // The stack object comes from the test body: the fixture itself lives on the heap.
    std::vector<RangeCase> Cases(const void* onTheStack, std::size_t stackBytes) const
    {
        static const char kLiteral[] = "a string literal lives in read-only data";
        const auto code = reinterpret_cast<const void*>(&CodeInTheTestBinary);
        const char* unmapped = Page(2);
        return {
            {"stack object", onTheStack, stackBytes, true, true},
            {"heap object", mHeapObject.get(), 64, true, true},
            {"string literal", kLiteral, sizeof kLiteral, true, false},
            {"code", code, 16, true, false},
            {"whole read-write page", Page(0), mPageSize, true, true},
            {"read-only page", Page(1) + 100, 64, true, false},
            {"two adjacent readable pages", Page(0), 2 * mPageSize, true, false},
            {"half a read-write page, half a read-only one", Page(0) + mPageSize / 2, mPageSize,
             true, false},
            {"freed page", unmapped, 1, false, false},
            {"runs into a freed page", Page(1) + mPageSize - 8, 16, false, false},
            {"PROT_NONE page", Page(4), 1, false, false},
            {"runs into a PROT_NONE page", Page(3) + mPageSize - 1, 2, false, false},
            {"zero bytes anywhere", unmapped, 0, true, true},
            {"null", nullptr, 1, false, false},
            {"null, zero bytes", nullptr, 0, false, false},
            {"wraps around", mHeapObject.get(), SIZE_MAX, false, false},
            {"ends past the top", reinterpret_cast<const void*>(UINTPTR_MAX - 7), 16, false, false},
        };
    }

    std::size_t mPageSize = 0;
    char* mPages = nullptr;
    std::unique_ptr<char[]> mHeapObject = std::make_unique<char[]>(64);
};

TEST_F(AddressRange, AnswersForEveryKindOfMemory)
{
    int onTheStack[16] = {};
    const std::vector<RangeCase> cases = Cases(onTheStack, sizeof onTheStack);

    // Asked before any assertion runs, so nothing can reuse the freed page meanwhile.
    std::vector<std::array<bool, 2>> answers(cases.size());
    for (std::size_t index = 0; index < cases.size(); ++index)
    {
        answers[index] = {IsValidAddressRange(cases[index].mAddress, cases[index].mBytes, false),
                          IsValidAddressRange(cases[index].mAddress, cases[index].mBytes, true)};
    }
    ASSERT_TRUE(HoleIsStillAHole()) << "something else was mapped into the freed page";
    for (std::size_t index = 0; index < cases.size(); ++index)
    {
        SCOPED_TRACE(cases[index].mName);
        EXPECT_EQ(answers[index][0], cases[index].mReadable);
        EXPECT_EQ(answers[index][1], cases[index].mWritable);
    }
}

// Runs `body` in a forked child and hands back what it returned; the child is always
// reaped, and an alarm ends it should it hang.
struct ChildResult
{
    bool mExitedCleanly;
    std::string mReport;
};

ChildResult RunInChild(const std::function<std::string()>& body)
{
    int channel[2];
    if (::pipe(channel) != 0)
    {
        return {false, "pipe failed"};
    }
    const pid_t child = ::fork();
    if (child == -1)
    {
        ::close(channel[0]);
        ::close(channel[1]);
        return {false, "fork failed"};
    }
    if (child == 0)
    {
        ::close(channel[0]);
        ::alarm(30);
        const std::string report = body();
        const bool sent = ::write(channel[1], report.data(), report.size()) ==
                          static_cast<ssize_t>(report.size());
        ::_exit(sent ? 0 : 1);
    }
    ::close(channel[1]);
    std::string report;
    char buffer[256];
    for (;;)
    {
        const ssize_t count = ::read(channel[0], buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
        {
            continue;
        }
        if (count <= 0)
        {
            break;
        }
        report.append(buffer, static_cast<std::size_t>(count));
    }
    ::close(channel[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR)
    {
    }
    return {WIFEXITED(status) && WEXITSTATUS(status) == 0, report};
}

TEST_F(AddressRange, AForkedChildAsksAboutItsOwnMemory)
{
    // The parent has asked already, and may remember how to.
    ASSERT_TRUE(IsValidAddressRange(Page(3), 1, false));
    ASSERT_FALSE(IsValidAddressRange(Page(2), 1, false));

    const ChildResult child = RunInChild(
        [this]
        {
            // In the child only, page 3 goes away and the hole at page 2 is filled.
            const bool changed = ::munmap(Page(3), mPageSize) == 0 &&
                                 ::mmap(Page(2), mPageSize, PROT_READ,
                                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) == Page(2);
            return std::string{changed ? 'C' : 'U',
                               IsValidAddressRange(Page(3), 1, false) ? '1' : '0',
                               IsValidAddressRange(Page(2), 1, false) ? '1' : '0'};
        });
    ASSERT_TRUE(child.mExitedCleanly);
    ASSERT_EQ(child.mReport.size(), 3u);
    ASSERT_EQ(child.mReport[0], 'C') << "the child could not change its mappings";
    EXPECT_EQ(child.mReport[1], '0') << "the child was told about its parent's page 3";
    EXPECT_EQ(child.mReport[2], '1') << "the child was told about its parent's hole";
}

// A seccomp filter makes process_vm_readv fail as it does where the kernel lacks it or a
// sandbox forbids it; the answers must then come, unchanged, from /proc/self/maps. The
// filter cannot be lifted, so it goes into a child.
class AddressRangeWithoutVmRead : public AddressRange, public ::testing::WithParamInterface<int>
{
};

bool DenyVmRead(int error)
{
    const unsigned int denied = SECCOMP_RET_ERRNO | (static_cast<unsigned int>(error) & 0xffffU);
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_process_vm_readv, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, denied),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

bool VmReadFailsWith(int error)
{
    char byte = 0;
    char sink = 0;
    iovec local{&sink, 1};
    iovec remote{&byte, 1};
    return ::process_vm_readv(::getpid(), &local, 1, &remote, 1, 0) == -1 && errno == error;
}

TEST_P(AddressRangeWithoutVmRead, AnswersTheSameFromTheProcessMaps)
{
#if !defined(__x86_64__)
    GTEST_SKIP() << "the seccomp filter here is written for x86-64";
#endif
    int onTheStack[16] = {};
    const std::vector<RangeCase> cases = Cases(onTheStack, sizeof onTheStack);

    // First 'A' when the answers follow ('F' the filter was refused, 'I' it had no effect,
    // 'H' the freed page was reused), then the two answers of every case.
    const ChildResult child = RunInChild(
        [&]
        {
            if (!DenyVmRead(GetParam()))
            {
                return std::string("F");
            }
            if (!VmReadFailsWith(GetParam()))
            {
                return std::string("I");
            }
            std::string report = "A";
            for (const RangeCase& range : cases)
            {
                report += IsValidAddressRange(range.mAddress, range.mBytes, false) ? '1' : '0';
                report += IsValidAddressRange(range.mAddress, range.mBytes, true) ? '1' : '0';
            }
            return HoleIsStillAHole() ? report : std::string("H");
        });
    ASSERT_TRUE(child.mExitedCleanly) << child.mReport;
    ASSERT_FALSE(child.mReport.empty());
    if (child.mReport[0] == 'F')
    {
        GTEST_SKIP() << "this system does not let a process install a seccomp filter";
    }
    ASSERT_NE(child.mReport[0], 'I') << "the filter did not make process_vm_readv fail";
    ASSERT_NE(child.mReport[0], 'H') << "something else was mapped into the freed page";
    ASSERT_EQ(child.mReport[0], 'A');
    ASSERT_EQ(child.mReport.size(), 1 + 2 * cases.size());
    for (std::size_t index = 0; index < cases.size(); ++index)
    {
        SCOPED_TRACE(cases[index].mName);
        EXPECT_EQ(child.mReport[1 + 2 * index] == '1', cases[index].mReadable);
        EXPECT_EQ(child.mReport[2 + 2 * index] == '1', cases[index].mWritable);
    }
}

INSTANTIATE_TEST_SUITE_P(Refusals, AddressRangeWithoutVmRead, ::testing::Values(ENOSYS, EPERM),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(info.param == ENOSYS ? "NotImplemented"
                                                                     : "NotPermitted");
                         });

} // namespace
} // namespace Teluv
