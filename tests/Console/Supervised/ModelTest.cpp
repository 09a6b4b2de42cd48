// The property of supervised runs: for faults that always happen, the same cases fail in
// the same way whatever the mode and the batching, and every case runs once per attempt.
// Trees are generated with faults at random places; a failure names the seed, and
// TELUV_MODEL_SEED=<seed> runs that one alone.
#include "Launch.h"
#include "Support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace
{

using Arguments = std::vector<std::string>;
using SupervisedTesting::Finished;
using TeluvTesting::TemporaryDirectory;

// Suites separated by '/', a letter per case (see modules/ModelModule.cpp).
std::string GenerateTree(unsigned seed)
{
    std::mt19937 random(seed);
    const unsigned suites = 1 + random() % 4;
    bool hung = seed % 3 != 0; // a hang costs the timeout: in a third of the trees
    std::string tree;
    for (unsigned suite = 0; suite < suites; ++suite)
    {
        if (suite > 0)
        {
            tree += '/';
        }
        const unsigned cases = 1 + random() % 10;
        for (unsigned k = 0; k < cases; ++k)
        {
            const unsigned roll = random() % 100;
            char kind = roll < 70 ? 'p' : roll < 78 ? 'f' : "saqx"[roll % 4];
            if (roll >= 97 && !hung)
            {
                kind = 'h';
                hung = true;
            }
            tree += kind;
        }
    }
    return tree;
}

// What the transcript should say of a case that does `kind`, past its elapsed time.
std::string Expected(char kind)
{
    switch (kind)
    {
    case 'f':
        return "model failure; file: Model; line: 1; function: Run";
    case 's':
        return "Crashed: signal 11 (Segmentation fault)";
    case 'a':
        return "Crashed: signal 6 (Aborted)";
    case 'q':
        return "Exited with status 5";
    case 'x':
        return "Exited with status 4";
    case 'h':
        return "Timed out after 1 s";
    default:
        return "";
    }
}

struct Model
{
    std::map<std::string, std::string> outcomes; // "S0.C1" -> its log past the elapsed time
    bool ends = false;   // a case ends its process: no in-process run to compare
    bool hangs = false;
};

Model ModelOf(const std::string& tree)
{
    Model model;
    unsigned suite = 0;
    unsigned index = 0;
    for (const char kind : tree)
    {
        if (kind == '/')
        {
            ++suite;
            index = 0;
            continue;
        }
        model.outcomes["S" + std::to_string(suite) + ".C" + std::to_string(index++)] = Expected(kind);
        model.ends = model.ends || (kind != 'p' && kind != 'f');
        model.hangs = model.hangs || kind == 'h';
    }
    return model;
}

// Each case's log lines but its elapsed time, by name, as the transcript shows them.
std::map<std::string, std::string> OutcomesIn(const std::string& transcript)
{
    std::map<std::string, std::string> outcomes;
    std::istringstream lines(transcript);
    std::string line;
    std::string current;
    while (std::getline(lines, line) && line != "Test Summary:")
    {
        if (line.rfind("Running: Model.", 0) == 0)
        {
            current = line.substr(15);
            outcomes[current];
        }
        else if (!current.empty() && !line.empty() && line.rfind("Elapsed Time: ", 0) != 0)
        {
            std::string& text = outcomes[current];
            text += (text.empty() ? "" : "\n") + line;
        }
    }
    return outcomes;
}

std::map<std::string, int> RunsIn(const std::string& path)
{
    std::map<std::string, int> runs;
    std::ifstream file(path);
    std::string name;
    while (std::getline(file, name))
    {
        ++runs[name];
    }
    return runs;
}

class ModelTest : public ::testing::TestWithParam<unsigned>
{
};

TEST_P(ModelTest, EveryModeFailsTheSameCasesTheSameWayAndRunsEachOncePerAttempt)
{
    const char* chosen = std::getenv("TELUV_MODEL_SEED");
    const unsigned seed = chosen != nullptr ? static_cast<unsigned>(std::stoul(chosen)) : GetParam();
    const std::string tree = GenerateTree(seed);
    SCOPED_TRACE("seed " + std::to_string(seed) + ", tree " + tree +
                 " (TELUV_MODEL_SEED=" + std::to_string(seed) + " repeats it)");
    const Model model = ModelOf(tree);
    TemporaryDirectory directory;

    struct Mode
    {
        Arguments arguments;
        unsigned retries;
    };
    std::vector<Mode> modes = {{{"--jobs", "1"}, 0}, {{"--jobs", "4"}, 0},
                               {{"--isolate", "--jobs", "3"}, 0}, {{"--jobs", "3", "--retries", "1"}, 1}};
    if (!model.ends)
    {
        modes.push_back({{}, 0});
    }
    for (std::size_t m = 0; m < modes.size(); ++m)
    {
        Arguments arguments = modes[m].arguments;
        SCOPED_TRACE(arguments.empty() ? std::string("in-process") : arguments[0] + " " + arguments[1]);
        if (model.hangs)
        {
            arguments.insert(arguments.end(), {"--timeout", "1"});
        }
        const std::string runs = directory / ("runs" + std::to_string(m));
        std::vector<std::string> environment = SupervisedTesting::FaultEnvironment();
        environment.push_back("TELUV_MODEL_TREE=" + tree);
        environment.push_back("TELUV_MODEL_RUNS=" + runs);
        arguments.insert(arguments.end(), {"--module", TELUV_MODEL_MODULE, "-c", "test.run Model"});
        const Finished result = SupervisedTesting::Console(arguments, environment);

        EXPECT_EQ(OutcomesIn(result.out), model.outcomes) << result.out << result.err;
        EXPECT_EQ(result.out.find("flaky"), std::string::npos) << result.out;
        std::map<std::string, int> expectedRuns;
        for (const auto& [name, outcome] : model.outcomes)
        {
            expectedRuns[name] = outcome.empty() ? 1 : 1 + static_cast<int>(modes[m].retries);
        }
        EXPECT_EQ(RunsIn(runs), expectedRuns);
    }
}

INSTANTIATE_TEST_SUITE_P(Trees, ModelTest, ::testing::Range(1u, 13u),
                         [](const auto& info) { return "Seed" + std::to_string(info.param); });

} // namespace
