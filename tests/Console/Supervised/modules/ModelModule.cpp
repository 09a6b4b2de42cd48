// A tree described by the test that runs it: TELUV_MODEL_TREE holds its suites, separated by
// '/', each a string of one letter per case saying what the case does:
//   p passes, f fails, s raises SIGSEGV, a aborts, q calls _exit(5), x calls exit(4),
//   h hangs.
// Every case first appends its name to TELUV_MODEL_RUNS, so that the test can count how
// often each one ran.
#include <Teluv/UnitTesting.h>

#include <csignal>
#include <cstdlib>
#include <algorithm>
#include <deque>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace
{

class ModelCase : public Teluv::TestCaseBase
{
public:
    // `name` lives as long as the module.
    ModelCase(const std::string& suite, const std::string& name, char kind)
        : TestCaseBase(Teluv::StdConstString(name.c_str())), mName(suite + "." + name), mKind(kind)
    {
    }

    void Run(Teluv::TestContext&) override
    {
        Count();
        switch (mKind)
        {
        case 'f':
            Teluv::ThrowTestFailure("model failure", "Model", 1, "Run");
        case 's':
            std::raise(SIGSEGV);
            break;
        case 'a':
            std::abort();
        case 'q':
            ::_exit(5);
        case 'x':
            std::exit(4);
        case 'h':
            for (;;)
            {
                ::pause();
            }
        default:
            break;
        }
    }

private:
    // One write of a whole line, which no crash after it can undo.
    void Count() const
    {
        const char* path = std::getenv("TELUV_MODEL_RUNS");
        if (path == nullptr)
        {
            return;
        }
        const int file = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
        const std::string line = mName + "\n";
        (void)!::write(file, line.data(), line.size());
        ::close(file);
    }

    std::string mName;
    char mKind;
};

std::deque<std::string> gNames;

Teluv::Test* MakeModel()
{
    auto* model = new Teluv::TestSuite("Model");
    const char* tree = std::getenv("TELUV_MODEL_TREE");
    std::string description = tree != nullptr ? tree : "";
    std::size_t suiteNumber = 0;
    for (std::size_t start = 0; start <= description.size();)
    {
        const std::size_t end = std::min(description.find('/', start), description.size());
        gNames.push_back("S" + std::to_string(suiteNumber++));
        const std::string& suiteName = gNames.back();
        auto* suite = new Teluv::TestSuite(suiteName.c_str());
        for (std::size_t k = start; k < end; ++k)
        {
            gNames.push_back("C" + std::to_string(k - start));
            suite->AddTest(new ModelCase(suiteName, gNames.back(), description[k]));
        }
        model->AddTest(suite);
        start = end + 1;
    }
    return model;
}

const bool registered = []
{
    Teluv::TestRegistry::RegisterTest(u"model", MakeModel);
    return true;
}();

} // namespace
