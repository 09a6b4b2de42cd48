#pragma once

// Makes the qualifier's suite check fail for real, and records what the host is told.
#include <Teluv/TestSuite.h>
#include <Teluv/TestVisitor.h>
#include <kestova/config/ThrowError.h>
#include <kestova/debug/Contract.h>

#include <sys/mman.h>
#include <unistd.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace TeluvTesting
{

// A reference to a "suite" whose extent runs into an inaccessible page, so the memory
// check rejects it. The object is never touched: the check comes before any use.
class UnusableSuite
{
public:
    UnusableSuite()
    {
        const long page = ::sysconf(_SC_PAGESIZE);
        mSize = static_cast<std::size_t>(page) * 2;
        void* pages =
            ::mmap(nullptr, mSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (pages == MAP_FAILED)
        {
            throw std::runtime_error("mmap failed");
        }
        mPages = static_cast<char*>(pages);
        ::mprotect(mPages + page, static_cast<std::size_t>(page), PROT_NONE);
        mSuite = mPages + page - 16;
    }
    ~UnusableSuite() { ::munmap(mPages, mSize); }

    UnusableSuite(const UnusableSuite&) = delete;
    UnusableSuite& operator=(const UnusableSuite&) = delete;

    Teluv::TestSuite& Get() const { return *reinterpret_cast<Teluv::TestSuite*>(mSuite); }

private:
    char* mPages = nullptr;
    char* mSuite = nullptr;
    std::size_t mSize = 0;
};

// A suite that hands the walk an unusable suite in its place, as a damaged tree would.
// Its own children are visited only if the walk accepts the unusable one, which it never
// should.
class UnusableSuiteNode : public Teluv::TestSuite
{
public:
    UnusableSuiteNode() : TestSuite("Broken") {}
    // Not inlined: an optimiser that guesses this override at an ordinary suite's call
    // would otherwise warn about reading this class's fields from a plain suite.
    [[gnu::noinline]] bool Accept(Teluv::TestVisitor& visitor) override
    {
        if (visitor.VisitEnterSelf(mUnusable.Get()))
        {
            TestSuite::Accept(visitor);
        }
        return visitor.VisitLeaveSelf(mUnusable.Get());
    }

private:
    UnusableSuite mUnusable;
};

// Captures the contract dialog and chooses what the host's error does, for one test.
class ContractRecorder
{
public:
    explicit ContractRecorder(kestova::config::ErrorMode mode)
        : mPreviousHandler(kestova::debug::SetContractDialogHandler(&Record)),
          mPreviousMode(kestova::config::SetErrorMode(mode))
    {
        Dialogs().clear();
    }
    ~ContractRecorder()
    {
        kestova::debug::SetContractDialogHandler(mPreviousHandler);
        kestova::config::SetErrorMode(mPreviousMode);
    }

    ContractRecorder(const ContractRecorder&) = delete;
    ContractRecorder& operator=(const ContractRecorder&) = delete;

    // One "condition | file | function | line" per dialog, in order.
    static std::vector<std::string>& Dialogs()
    {
        static std::vector<std::string> dialogs;
        return dialogs;
    }

private:
    static bool Record(const char* condition, const char* file, const char* function, long line)
    {
        Dialogs().push_back(std::string(condition) + " | " + file + " | " + function + " | " +
                            std::to_string(line));
        return true; // asks to break; no debugger is attached, so nothing stops
    }

    kestova::debug::ContractDialogHandler mPreviousHandler;
    kestova::config::ErrorMode mPreviousMode;
};

} // namespace TeluvTesting
