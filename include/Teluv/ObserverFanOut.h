#pragma once

#include <Teluv/RunObserver.h>

#include <exception>
#include <vector>

namespace Teluv
{

// The driver takes one observer; this one passes every call on to several, in the order
// they were added. One that throws does not keep the call from the others; the first
// exception passes on once all were called. Defined completely here, as RunObserver is,
// so a host uses it without linking the library.
class ObserverFanOut final : public RunObserver
{
public:
    // Not owned.
    void Add(RunObserver& observer) { mObservers.push_back(&observer); }

    void RunStarted(const UTF16String& path) override
    {
        Each([&](RunObserver& observer) { observer.RunStarted(path); });
    }
    void CaseStarted(const UTF16String& qualifiedName, std::u16string_view shownName) override
    {
        Each([&](RunObserver& observer) { observer.CaseStarted(qualifiedName, shownName); });
    }
    void CaseFinished(const UTF16String& qualifiedName, Outcome outcome,
                      std::u16string_view log) override
    {
        Each([&](RunObserver& observer) { observer.CaseFinished(qualifiedName, outcome, log); });
    }
    void RunFinished(std::size_t testsRun, std::size_t testsFailed, bool terminated) override
    {
        Each([&](RunObserver& observer) { observer.RunFinished(testsRun, testsFailed, terminated); });
    }

private:
    template <class Call>
    void Each(const Call& call)
    {
        std::exception_ptr first;
        for (RunObserver* observer : mObservers)
        {
            try
            {
                call(*observer);
            }
            catch (...)
            {
                if (!first)
                {
                    first = std::current_exception();
                }
            }
        }
        if (first)
        {
            std::rethrow_exception(first);
        }
    }

    std::vector<RunObserver*> mObservers;
};

} // namespace Teluv
