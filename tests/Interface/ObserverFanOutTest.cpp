// Teluv::ObserverFanOut as a host uses it: every call reaches every observer in order, and
// one that throws keeps neither the call from the others nor its exception from the caller.
#include <Teluv/ObserverFanOut.h>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace
{

// Appends its own letter and the call's letter to a journal shared by all recorders, so the order
// across observers can be read from one string.
class Recorder : public Teluv::RunObserver
{
public:
    Recorder(std::string& journal, char name, bool throws)
        : mJournal(journal), mName(name), mThrows(throws)
    {
    }
    void RunStarted(const Teluv::UTF16String&) override { Note('R'); }
    void CaseStarted(const Teluv::UTF16String&, std::u16string_view) override { Note('S'); }
    void CaseFinished(const Teluv::UTF16String&, Outcome, std::u16string_view) override
    {
        Note('F');
    }
    void RunFinished(std::size_t, std::size_t, bool) override { Note('E'); }

private:
    void Note(char call)
    {
        mJournal += mName;
        mJournal += call;
        mJournal += ' ';
        // Throws only after writing, so a throwing observer still leaves its entry. The
        // exception's text is the observer's name, which tells the test whose exception came
        // through.
        if (mThrows)
        {
            throw std::runtime_error(std::string(1, mName));
        }
    }

    std::string& mJournal;
    char mName;
    bool mThrows;
};

TEST(ObserverFanOut, EveryObserverSeesEveryCallAndTheFirstExceptionPassesOn)
{
    std::string journal;
    Recorder first(journal, 'a', false);
    Recorder second(journal, 'b', true);
    Recorder third(journal, 'c', true);
    Teluv::ObserverFanOut fanOut;
    fanOut.Add(first);
    fanOut.Add(second);
    fanOut.Add(third);

    const Teluv::UTF16String name = u"root.A";
    // Turns the outcome of a call into a string: the name of the observer whose exception arrived,
    // or "nothing" if none did.
    const auto thrown = [](const auto& call)
    {
        try
        {
            call();
        }
        catch (const std::runtime_error& error)
        {
            return std::string(error.what());
        }
        return std::string("nothing");
    };
    // Both b and c throw, and b was added first, so "b" must reach the caller.
    EXPECT_EQ(thrown([&] { fanOut.RunStarted(u""); }), "b");
    EXPECT_EQ(thrown([&] { fanOut.CaseStarted(name, u"A"); }), "b");
    EXPECT_EQ(thrown([&] { fanOut.CaseFinished(name, Teluv::RunObserver::Outcome::Passed, u""); }),
              "b");
    EXPECT_EQ(thrown([&] { fanOut.RunFinished(1, 0, false); }), "b");
    // An entry such as "cR" after "bR" proves that b's exception did not stop the call, and the
    // later groups prove that an observer that threw is still called the next time.
    EXPECT_EQ(journal, "aR bR cR aS bS cS aF bF cF aE bE cE ");
}

} // namespace
